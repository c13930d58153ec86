// The image job: the folder road (one image per media file of a folder) and
// the preparation of the source road.
#include "folder_image_job.h"

#include "image_saver.h"
#include "media_engine.h"
#include "progress_protocol.h"

#include <com/com.h>
#include <dshow/dshow.h>
#include <mfc/winuser.h>
#include <win32/files.h>
#include <win32/shell_path.h>

#include <strings.h>

#include <set>

namespace {

constexpr double kGrabOffset = 0.0333333;

// Pairs CoInitialize with CoUninitialize on the same thread. GrabFrameImage releases its MediaDet
// before returning, so no reference of its own is left when the scope closes.
struct CComScope {
  CComScope() { CoInitialize(nullptr); }
  ~CComScope() { CoUninitialize(); }
};

// Gives the bare name: "/m/clip.avi" becomes "clip". The added character leaves room for the
// in-place edit, and the last resize drops what follows the null.
std::string StemOf(const std::string& file) {
  std::string name = PathFindFileNameA(file.c_str());
  name.resize(name.size() + 1);
  PathRemoveExtensionA(name.data());
  name.resize(std::char_traits<char>::length(name.c_str()));
  return name;
}

}  // namespace

// Adds to the list without clearing it, so several patterns can be collected in turn. A pattern
// without a match leaves it unchanged.
void CollectFiles(const std::string& pattern, const std::string& folder, std::vector<std::string>& files) {
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // In a do-while loop, continue jumps to the condition, so the search still moves on to the
    // next entry.
    if (strcasecmp(data.cFileName, ".") == 0 || strcasecmp(data.cFileName, "..") == 0) continue;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    files.push_back(path + data.cFileName);
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

// The image settings win over the video resize, and the stream's own size comes last. The stream
// count itself is not used; the call only lets a detector that cannot answer fail early.
HRESULT GetGrabSize(const CMediaEngine& engine, IMediaDet* det, LONG* width, LONG* height, BOOL useVideoResize) {
  LONG streams = 0;
  const HRESULT hr = det->get_OutputStreams(&streams);
  if (FAILED(hr)) return hr;
  if (engine.m_imageSettings.bResize) {
    *width = engine.m_imageSettings.nWidth;
    *height = engine.m_imageSettings.nHeight;
    return S_OK;
  }
  if (useVideoResize) {
    *width = engine.m_resizeSettings.nWidth;
    *height = engine.m_resizeSettings.nHeight;
    return S_OK;
  }
  return GetVideoStreamSize(det, width, height);
}

std::string PredictImagePath(const std::string& bmpPath, const std::string& format,
                             const CImageEncoderList& encoders) {
  // The path must end in a four-character extension: "/o/a.bmp" gives the base "/o/a".
  std::string base = bmpPath.substr(0, bmpPath.size() - 4);  // without ".bmp"
  if (format == "GIF") return base + ".gif";
  // A format without an encoder is predicted as the bitmap itself, the path that ConvertBitmapFile
  // falls back to when saving fails.
  if (format.empty() || format == "BMP" || CImageSaver::FindEncoderClsid(encoders, format) == GUID_NULL)
    return bmpPath;
  return base + "." + CImageSaver::ImageExtension(format);
}

std::string GrabFrameImage(const CMediaEngine& engine, const CImageEncoderList& encoders,
                           const std::string& mediaFile, const std::string& bmpPath, const std::string& format,
                           BOOL useVideoResize) {
  IMediaDet* det = nullptr;
  if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                              reinterpret_cast<void**>(&det))) ||
      !det)
    return std::string();
  struct Releaser {
    IMediaDet* p;
    ~Releaser() { p->Release(); }
  } releaser{det};
  BSTR name = SysAllocStringFromUtf8(mediaFile.c_str());
  const HRESULT opened = det->put_Filename(name);
  SysFreeString(name);
  if (FAILED(opened)) return std::string();
  LONG width = 0, height = 0;
  // Compared with S_OK because S_FALSE, meaning no size, would pass a FAILED test.
  if (GetGrabSize(engine, det, &width, &height, useVideoResize) != S_OK || width <= 0 || height <= 0)
    return std::string();
  // Needed even after a size was found: a size taken from the settings has not selected any
  // stream.
  if (!SelectFirstVideoStream(det, FALSE)) return std::string();
  return WriteFrameImage(det, kGrabOffset, width, height, format, bmpPath, encoders, engine.m_nJpegQuality, FALSE);
}

void RunFolderImageJob(CMediaEngine& engine, tag_JobRequest& job, HWND progress) {
  engine.m_nStop = 0;
  std::vector<std::string> files;
  const std::string& folder = job.strMediaFolder;
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  if (job.bUseFileFilter) {
    CollectFiles(prefix + job.strFileFilter, folder, files);
  } else {
    // Files come grouped by pattern, so clip.avi is handled before clip.mpg.
    for (const char* pattern : {"*.avi", "*.mpg", "*.mpeg"}) CollectFiles(prefix + pattern, folder, files);
  }
  SendMessage(progress, WM_JOB_SETRANGE, JOB_FIELD_IMAGES, static_cast<LPARAM>(files.size()));

  CImageEncoderList encoders;
  CImageSaver::LoadEncoders(encoders);
  std::set<std::string> written;  // images of this run, never overwritten by a later file
  {
    CComScope com;
    std::string destination = job.strImageDestination;
    if (!destination.empty() && destination.back() != '/') destination += '/';
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string stem = destination + StemOf(files[i]);
      // For JPEG output, clip.avi gives clip.jpg. When clip.mpg follows, the prediction for
      // clip.bmp is already in the set, so clip_2.bmp is tried and the image becomes clip_2.jpg.
      std::string bmpPath = stem + ".bmp";
      // A second media file of the same base name gets "_2", "_3", ... added.
      for (int n = 2; written.count(PredictImagePath(bmpPath, job.strImageFormat, encoders)); ++n)
        bmpPath = stem + "_" + std::to_string(n) + ".bmp";
      const std::string image =
          GrabFrameImage(engine, encoders, files[i], bmpPath, job.strImageFormat, job.bResize);
      // Records the path really written, which is the .bmp when a conversion fell back to it.
      if (!image.empty()) written.insert(image);
      // Looked at after the grab, so a stop lets the current image finish.
      if (engine.m_nStop) break;
      SendMessage(progress, WM_JOB_SETPOS, JOB_FIELD_IMAGES, static_cast<LPARAM>(i + 1));
    }
    SendMessage(progress, WM_JOB_RESETPOS, JOB_FIELD_IMAGES, 0);
  }
  SendMessage(progress, WM_JOB_FINISHED, 0, 0);
}
