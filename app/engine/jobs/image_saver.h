// Names the image files of a job and writes thumbnail snapshots of written
// clips: BMP straight from MediaDet, GIF through the GIF writer, the other
// formats converted from a bitmap with GDI+.
#pragma once

#include "job_records.h"

#include <memory>
#include <string>
#include <vector>

struct IMediaDet;

// One GDI+ image encoder.
struct tag_ImageEncoderEntry {
  std::string strFormat;  // format description, "BMP", "JPEG", ...
  std::string strMime;
  CLSID clsid{};
  LONG nQuality = 0;
};
using CImageEncoderList = std::vector<std::unique_ptr<tag_ImageEncoderEntry>>;

class CImageSaver {
public:
  CImageSaver();
  virtual ~CImageSaver();

  // One snapshot of a written clip; failures leave as tag_ErrorDesk.
  void SaveSnapshot(const std::string& clipFile, tag_JobRequest* job, long clipIndex, LONGLONG startTime,
                    long rangeIndex);
  // Full path of an image file of the job's image format.
  std::string MakeImageFileName(long clipIndex, long rangeIndex);

  // GDI+'s encoders, in the order GDI+ reports them, quality 0.
  static void LoadEncoders(CImageEncoderList& list);
  static CLSID FindEncoderClsid(const CImageEncoderList& list, const std::string& format);
  // Lower-case format name, "jpeg" becoming "jpg".
  static std::string ImageExtension(const std::string& format);
  // Turns the bitmap into `format` beside it, replacing an image of the same
  // name only once the new one is complete. `finalBitmap` is the name the
  // bitmap would have as the image itself; `bitmap` may be a temporary file.
  // Returns the path of the image that now stands.
  static std::string ConvertBitmapFile(const CImageEncoderList& list, const std::string& format, LONG quality,
                                       const std::string& bitmap, const std::string& finalBitmap);
  // Writes a packed 24-bit DIB as GIF to `path` with its extension changed to
  // ".gif", through a temporary file; S_OK or E_FAIL.
  static HRESULT WriteGifFile(const BYTE* dib, size_t size, const std::string& path, int width, int height);
  // A fresh, exclusive file name in the folder of `near`, ending in `suffix`.
  static std::string MakeTemporaryPath(const std::string& near, const char* suffix);

  tag_JobRequest* m_pJob = nullptr;

protected:
  std::string MakeBaseName(long clipIndex, long rangeIndex);
  std::string MakeSnapshotName(long clipIndex, long rangeIndex);
  void TakeSnapshot(const std::string& mediaFile, const std::string& bmpPath, LONGLONG startTime,
                    const std::string& format, BOOL resize);
  HRESULT GetSnapshotSize(IMediaDet* det, LONG* width, LONG* height, BOOL resize);
  void WriteGif(const BYTE* dib, size_t size, const std::string& path, int width, int height);
  void ConvertBitmap(const std::string& format, const std::string& bmpPath);
  CLSID FindEncoderClsid(const std::string& format);
  std::string GetImageExtension();

  CImageEncoderList m_encoders;
};

// Shared by the snapshot and the folder road: with the current stream not
// video, selects the first video stream; FALSE when there is none. Stream
// selection failures raise strings 21, 22 and 23.
BOOL SelectFirstVideoStream(IMediaDet* det, BOOL countStreams);
// The first video stream's own size by its format type; S_FALSE without one
// (and without an image), E_FAIL for DV.
HRESULT GetVideoStreamSize(IMediaDet* det, LONG* width, LONG* height);
// Writes the frame `seconds` into the file of `det` as `format` at `target`
// (the name the bitmap would have), replacing an older image only once the
// new one is complete. Returns the image path, or "" when nothing was written.
// Raises string 24 when the bitmap cannot be written and `raiseOnWrite` is set.
std::string WriteFrameImage(IMediaDet* det, double seconds, LONG width, LONG height, const std::string& format,
                            const std::string& bmpTarget, const CImageEncoderList& encoders, LONG quality,
                            BOOL raiseOnWrite);
