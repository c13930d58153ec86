// The folder road of the image job and its steps.
#pragma once

#include "image_saver.h"

#include <string>
#include <vector>

class CMediaEngine;

// Appends the full paths of the entries of `folder` matching `pattern`.
void CollectFiles(const std::string& pattern, const std::string& folder, std::vector<std::string>& files);
// The size to grab at, from the engine's records; S_FALSE for no size (and no image).
HRESULT GetGrabSize(const CMediaEngine& engine, IMediaDet* det, LONG* width, LONG* height, BOOL useVideoResize);
// The image path a bitmap path turns into for the format.
std::string PredictImagePath(const std::string& bmpPath, const std::string& format, const CImageEncoderList& encoders);
// One image of a media file; returns the image's path, "" when there is none.
std::string GrabFrameImage(const CMediaEngine& engine, const CImageEncoderList& encoders,
                           const std::string& mediaFile, const std::string& bmpPath, const std::string& format,
                           BOOL useVideoResize);
void RunFolderImageJob(CMediaEngine& engine, tag_JobRequest& job, HWND progress);
