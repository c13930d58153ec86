// The records that cross the engine: one job, one clip, one error.
#pragma once

#include <acm/mmreg.h>
#include <win32/base.h>

#include <string>

struct tag_ResizeSettings;
struct tag_ColourSettings;
struct tag_PcmFormatSettings;
struct tag_MpegAudioSettings;
struct tag_MpegVideoSettings;
struct tag_ImageSettings;

// Output kinds (`OutputExtension`).
enum : int {
  OUTPUT_AVI = 0,
  OUTPUT_MP3 = 1,
  OUTPUT_WAV = 2,
  OUTPUT_BMP = 3,
  OUTPUT_GIF = 4,
  OUTPUT_JPEG = 5,
  OUTPUT_TIFF = 6,
  OUTPUT_PNG = 7,
  OUTPUT_MPEG1 = 11,
};

// Units of the split length (`TimeFormat`).
enum : int {
  LENGTH_UNIT_SECONDS = 0,
  LENGTH_UNIT_MILLISECONDS = 1,
  LENGTH_UNIT_FRAMES = 2,
};

// Every job's target: 25 frames per second.
constexpr int TARGET_FRAME_DURATION = 400000;

// One conversion or image job. Filled by the main dialog or the command-line
// job, completed by the engine on the worker's copy. A new record has every
// text empty and every number, flag and pointer zero; the pointers are not owned.
struct tag_JobRequest {
  std::string strSource;             // source media file
  std::string strDestination;        // folder that receives the output
  int nSplitLength = 0;              // in the unit of nLengthUnit
  std::string strVideoCodec;         // `VideoCompressor`
  BOOL bIncludeAudio = FALSE;        // `Audio`
  BOOL bIncludeVideo = FALSE;        // `Video`
  std::string strAudioCodec;         // `AudioCompressor`; "MPEG Layer-3" for MP3 after completion
  std::string strImageFormat;        // thumbnail encoder (conversions) or "BMP".."PNG" (image jobs)
  BOOL bResize = FALSE;              // `Resize`
  BOOL bThumbnail = FALSE;           // `Image`
  std::string strRanges;             // ranges text; empty means the whole source
  BOOL bDropShortLastClip = FALSE;   // `Exactly`
  BOOL bSplitEveryRange = FALSE;     // `IsSplit`
  int nLengthUnit = 0;               // `TimeFormat`
  int nOutputKind = 0;               // `OutputExtension`
  BOOL bUseFileFilter = FALSE;       // `UseFilter`
  std::string strFileFilter;         // `ImgFilter`
  std::string strMediaFolder;        // `ImgSourcFolder`
  std::string strImageDestination;   // the destination again, for the folder road
  int nImageSource = 0;              // `ThumbnailSrcType`: 0 source file, 1 media folder
  int nJpegQuality = 0;              // engine
  tag_ResizeSettings* pResize = nullptr;
  tag_ColourSettings* pColour = nullptr;
  int nTargetFrameDuration = 0;      // 100-ns units, always TARGET_FRAME_DURATION when filled
  tag_PcmFormatSettings* pPcmFormat = nullptr;
  WAVEFORMATEX* pAudioFormat = nullptr;  // what Sonovert converts to; null when none applies
  tag_MpegAudioSettings* pMpegAudio = nullptr;
  tag_MpegVideoSettings* pMpegVideo = nullptr;
  tag_ImageSettings* pImage = nullptr;
  LONGLONG llSourceFrameDuration = 0;  // probed; 0 without video

  // Member-wise copy; the pointers keep pointing into the same engine.
  void CopyFrom(const tag_JobRequest& other) { *this = other; }
};

// One clip of the source; the range index is -1 for a clip of the whole source.
struct tag_ClipRange {
  LONGLONG llStart = 0;
  LONGLONG llStop = 0;
  int nRangeIndex = -1;
};

// Thrown by pointer by every failing engine step; the catcher deletes it.
// The text is carried as it stands, never used as a format again.
struct tag_ErrorDesk {
  HRESULT hr = E_FAIL;
  std::string text;

  tag_ErrorDesk() = default;
  tag_ErrorDesk(HRESULT code, std::string message) : hr(code), text(std::move(message)) {}
};

// Raises a tag_ErrorDesk with a string-table text, formatted with one text
// argument where the text has a placeholder.
[[noreturn]] void ThrowErrorDesk(HRESULT hr, UINT stringId);
[[noreturn]] void ThrowErrorDesk(HRESULT hr, UINT stringId, const std::string& argument);
