/*
 * Takes a frame from a media file through MediaDet and stores it as BMP, GIF or a format that GDI+
 * can encode. SaveSnapshot names the file and TakeSnapshot opens the clip, settles the size and
 * selects the video stream; WriteFrameImage then writes the frame and ConvertBitmapFile turns the
 * bitmap into the wanted format. Results are built under temporary names in the target folder and
 * renamed at the end, so a failure leaves an older image in place. The members of CImageSaver read
 * names, sizes and quality through m_pJob, which must be set before they are used.
 */
#include "image_saver.h"

#include "engine_strings.h"
#include "option_records.h"

#include <com/com.h>
#include <dshow/dshow.h>
#include <gdiplus/gdiplus.h>
#include <imaging/gif_writer.h>
#include <mfc/app.h>
#include <mfc/winuser.h>
#include <win32/shell_path.h>
#include <win32/text.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

constexpr UINT IDS_CANNOT_REMOVE_BMP = 1;
constexpr UINT IDS_UNKNOWN_FORMAT = 20;
constexpr UINT IDS_NO_STREAM_COUNT = 21;
constexpr UINT IDS_SET_STREAM_FAILED = 22;
constexpr UINT IDS_NO_STREAM_TYPE = 23;
constexpr UINT IDS_CANNOT_WRITE_BMP = 24;
constexpr double kGrabOffset = 0.0333333;  // seconds into the clip

// Releases the detector at the end of the scope, also when a later step throws.
class CMediaDetPtr {
public:
  ~CMediaDetPtr() {
    if (p) p->Release();
  }
  IMediaDet* p = nullptr;
};

// Opens a media file with MediaDet; null when it cannot be created or opened.
IMediaDet* OpenMediaDet(const std::string& file) {
  IMediaDet* det = nullptr;
  if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                              reinterpret_cast<void**>(&det))) ||
      !det)
    return nullptr;
  BSTR name = SysAllocStringFromUtf8(file.c_str());
  const HRESULT hr = det->put_Filename(name);
  SysFreeString(name);
  if (FAILED(hr)) {
    // Only a detector that opened the file is handed out; the caller then owns its one reference.
    det->Release();
    return nullptr;
  }
  return det;
}

// Rename replaces an existing target. Equal paths count as success without touching the disk,
// which ConvertBitmap relies on when it passes one path as both source and result.
bool RenameOver(const std::string& from, const std::string& to) {
  if (from == to) return true;
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return !ec;
}

// Used for clean-up after another failure, so an error here is dropped.
void RemoveQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Cuts the last extension only: "/o/a.b.bmp" becomes "/o/a.b".
std::string WithoutExtension(const std::string& path) {
  std::string copy = path;
  copy.resize(copy.size() + 1);
  PathRemoveExtensionA(copy.data());
  copy.resize(std::char_traits<char>::length(copy.c_str()));
  return copy;
}

}  // namespace

// ---------------------------------------------------------------- shared steps

BOOL SelectFirstVideoStream(IMediaDet* det, BOOL countStreams) {
  // Leaves the detector on the video stream, which the later size and frame calls depend on. The
  // current stream is tried first. The countStreams flag only decides whether a failed stream
  // count throws; failures inside the loop throw either way.
  GUID type{};
  if (SUCCEEDED(det->get_StreamType(&type)) && type == MEDIATYPE_Video) return TRUE;
  LONG streams = 0;
  HRESULT hr = det->get_OutputStreams(&streams);
  if (FAILED(hr)) {
    if (countStreams) ThrowErrorDesk(hr, IDS_NO_STREAM_COUNT);
    return FALSE;
  }
  for (LONG i = 0; i < streams; ++i) {
    hr = det->put_CurrentStream(i);
    if (FAILED(hr)) ThrowErrorDesk(hr, IDS_SET_STREAM_FAILED);
    hr = det->get_StreamType(&type);
    if (FAILED(hr)) ThrowErrorDesk(hr, IDS_NO_STREAM_TYPE);
    if (type == MEDIATYPE_Video) return TRUE;
  }
  return FALSE;
}

HRESULT GetVideoStreamSize(IMediaDet* det, LONG* width, LONG* height) {
  // S_OK means width and height are filled; S_FALSE means there is no usable size. The two outputs
  // should be read only after S_OK.
  if (!SelectFirstVideoStream(det, FALSE)) return S_FALSE;
  AM_MEDIA_TYPE mt{};
  HRESULT hr = det->get_StreamMediaType(&mt);
  if (FAILED(hr)) return S_FALSE;
  hr = S_FALSE;
  if (mt.formattype == FORMAT_DvInfo) {
    // DV is a hard failure rather than a missing size, so TakeSnapshot raises an error for it
    // while the folder job just gets no image.
    hr = E_FAIL;
  } else if ((mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo) && mt.pbFormat &&
             mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    // The MPEG-1 format block begins with a VIDEOINFOHEADER, so one cast serves both types. The
    // size test before it keeps the read inside the block.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    *width = vih->bmiHeader.biWidth;
    *height = vih->bmiHeader.biHeight;
    hr = S_OK;
  } else if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) && mt.pbFormat &&
             mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    // In the same way, the MPEG-2 block begins with a VIDEOINFOHEADER2.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    *width = vih->bmiHeader.biWidth;
    *height = vih->bmiHeader.biHeight;
    hr = S_OK;
  }
  // The caller owns the format block and the object in the media type. Both are freed here, after
  // the size has been copied out.
  if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
  if (mt.pUnk) mt.pUnk->Release();
  if (hr == S_OK && (*width <= 0 || *height == 0)) hr = S_FALSE;
  // A negative height marks a top-down picture: 640 by -480 is returned as 640 by 480.
  if (hr == S_OK && *height < 0) *height = -*height;
  return hr;
}

std::string WriteFrameImage(IMediaDet* det, double seconds, LONG width, LONG height, const std::string& format,
                            const std::string& bmpTarget, const CImageEncoderList& encoders, LONG quality,
                            BOOL raiseOnWrite) {
  if (format == "GIF") {
    // GetBitmapBits is called twice: with a null buffer it reports the size needed, then it fills
    // a buffer of that size.
    LONG size = 0;
    if (FAILED(det->GetBitmapBits(seconds, &size, nullptr, width, height)) || size <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(size));
    if (FAILED(det->GetBitmapBits(seconds, &size, buffer.data(), width, height))) return std::string();
    if (FAILED(CImageSaver::WriteGifFile(reinterpret_cast<const BYTE*>(buffer.data()), buffer.size(), bmpTarget,
                                         width, height)))
      return std::string();
    // WriteGifFile derives its target from the same path in the same way, so this is the name of
    // the file just written.
    return WithoutExtension(bmpTarget) + ".gif";
  }
  // The bitmap is written under a name of its own first, so a failed write
  // never touches an image of the same name.
  const std::string temporary = CImageSaver::MakeTemporaryPath(bmpTarget, ".bmp");
  if (temporary.empty()) {
    if (raiseOnWrite) ThrowErrorDesk(E_FAIL, IDS_CANNOT_WRITE_BMP, bmpTarget);
    return std::string();
  }
  BSTR name = SysAllocStringFromUtf8(temporary.c_str());
  const HRESULT hr = det->WriteBitmapBits(seconds, width, height, name);
  SysFreeString(name);
  // The temporary file already exists from the moment its name was made, so it has to be removed
  // even when nothing was written to it.
  if (FAILED(hr)) {
    RemoveQuietly(temporary);
    if (raiseOnWrite) ThrowErrorDesk(hr, IDS_CANNOT_WRITE_BMP, bmpTarget);
    return std::string();
  }
  // From here ConvertBitmapFile is responsible for the temporary bitmap and either renames or
  // removes it.
  return CImageSaver::ConvertBitmapFile(encoders, format, quality, temporary, bmpTarget);
}

// ---------------------------------------------------------------- CImageSaver

CImageSaver::CImageSaver() { LoadEncoders(m_encoders); }

CImageSaver::~CImageSaver() = default;

// GDI+ runs only for the length of this call. If it cannot start or lists no encoders, the list
// stays as it was.
void CImageSaver::LoadEncoders(CImageEncoderList& list) {
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return;
  UINT count = 0, bytes = 0;
  if (Gdiplus::GdipGetImageEncodersSize(&count, &bytes) == Gdiplus::Ok && count > 0 && bytes > 0) {
    // The codec records need proper alignment, so the byte count is rounded up to whole
    // max_align_t units: with a 32-byte unit, 1000 bytes take 32 units.
    std::vector<std::max_align_t> storage((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.data());
    if (Gdiplus::GdipGetImageEncoders(count, bytes, codecs) == Gdiplus::Ok) {
      for (UINT i = 0; i < count; ++i) {
        auto entry = std::make_unique<tag_ImageEncoderEntry>();
        // The texts point into the storage block, which goes away with this scope, so they are
        // copied.
        if (codecs[i].FormatDescription) entry->strFormat = WideToUtf8(codecs[i].FormatDescription);
        if (codecs[i].MimeType) entry->strMime = WideToUtf8(codecs[i].MimeType);
        entry->clsid = codecs[i].Clsid;
        list.push_back(std::move(entry));
      }
    }
  }
  Gdiplus::GdiplusShutdown(token);
}

// The name must match exactly, including case; GUID_NULL stands for no match.
CLSID CImageSaver::FindEncoderClsid(const CImageEncoderList& list, const std::string& format) {
  for (const auto& entry : list)
    if (entry->strFormat == format) return entry->clsid;
  return GUID_NULL;
}

CLSID CImageSaver::FindEncoderClsid(const std::string& format) { return FindEncoderClsid(m_encoders, format); }

// "PNG" becomes "png" and "TIFF" becomes "tiff"; only "JPEG" is shortened, to "jpg".
std::string CImageSaver::ImageExtension(const std::string& format) {
  std::string ext = format;
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "jpeg") ext = "jpg";
  return ext;
}

std::string CImageSaver::GetImageExtension() { return ImageExtension(m_pJob ? m_pJob->strImageFormat : std::string()); }

// Reserves a unique name in the folder of the given path, so that the later rename stays within
// one directory. For "/out/a.jpg" and ".jpg" the result looks like "/out/.selvane-Ab12Cd.jpg"; an
// empty string means that no file could be created.
std::string CImageSaver::MakeTemporaryPath(const std::string& near, const char* suffix) {
  std::string folder = near;
  folder.resize(folder.size() + 1);
  PathRemoveFileSpecA(folder.data());
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  if (folder.empty()) folder = ".";
  std::string pattern = folder;
  if (pattern.back() != '/') pattern += '/';
  pattern += ".selvane-XXXXXX";
  const int suffixLength = static_cast<int>(std::char_traits<char>::length(suffix));
  pattern += suffix;
  // Needs the suffix length to find the X characters in front of it, and replaces them in the
  // string itself.
  const int fd = mkstemps(pattern.data(), suffixLength);
  if (fd < 0) return std::string();
  // Only the descriptor is closed. The empty file remains and keeps the name taken, so the caller
  // must rename or remove it.
  close(fd);
  return pattern;
}

HRESULT CImageSaver::WriteGifFile(const BYTE* dib, size_t size, const std::string& path, int width, int height) {
  const std::string target = WithoutExtension(path) + ".gif";
  const std::string temporary = MakeTemporaryPath(target, ".gif");
  if (temporary.empty()) return E_FAIL;
  HRESULT hr;
  {
    // The inner scope ends the writer before the file is renamed.
    CGifWriter writer(dib, size, width, height);
    hr = writer.WriteFile(temporary.c_str());
  }
  // A failed rename is handled like a failed write: the temporary file goes and an older GIF
  // stays.
  if (SUCCEEDED(hr) && RenameOver(temporary, target)) return S_OK;
  RemoveQuietly(temporary);
  return E_FAIL;
}

std::string CImageSaver::ConvertBitmapFile(const CImageEncoderList& list, const std::string& format, LONG quality,
                                           const std::string& bitmap, const std::string& finalBitmap) {
  // The fallback for each road that yields no converted image: the bitmap moves to its final name,
  // or is removed if even that fails. The returned path tells the caller which image exists.
  auto keepBitmap = [&]() -> std::string {
    if (RenameOver(bitmap, finalBitmap)) return finalBitmap;
    RemoveQuietly(bitmap);
    return std::string();
  };
  if (format.empty() || format == "BMP") return keepBitmap();

  const CLSID encoder = FindEncoderClsid(list, format);
  const std::string target = WithoutExtension(finalBitmap) + "." + ImageExtension(format);
  const std::string temporary = MakeTemporaryPath(target, ("." + ImageExtension(format)).c_str());
  if (temporary.empty()) return keepBitmap();

  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  Gdiplus::Status saved = Gdiplus::GenericError;
  Gdiplus::GpImage* image = nullptr;
  const std::u16string wideBitmap = Utf8ToWide(bitmap);
  if (Gdiplus::GdipLoadImageFromFile(reinterpret_cast<const WCHAR*>(wideBitmap.c_str()), &image) == Gdiplus::Ok &&
      image) {
    Gdiplus::EncoderParameters parameters{};
    // The parameter block holds the address of this value, so it must live until the save call
    // returns.
    ULONG value = static_cast<ULONG>(quality);
    const Gdiplus::EncoderParameters* pass = nullptr;
    // Quality is passed for JPEG alone; other formats are saved with a null parameter block.
    if (format == "JPEG") {
      parameters.Count = 1;
      parameters.Parameter[0].Guid = EncoderQuality;
      parameters.Parameter[0].NumberOfValues = 1;
      parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
      parameters.Parameter[0].Value = &value;
      pass = &parameters;
    }
    const std::u16string wideTarget = Utf8ToWide(temporary);
    saved = Gdiplus::GdipSaveImageToFile(image, reinterpret_cast<const WCHAR*>(wideTarget.c_str()), &encoder, pass);
    // GDI+ keeps the source file in use while the image exists, so it is disposed before the
    // bitmap is removed, and also before GDI+ shuts down.
    Gdiplus::GdipDisposeImage(image);
  }
  Gdiplus::GdiplusShutdown(token);

  // The new image takes the place of an older one only once it is complete;
  // a failed save keeps the bitmap as the image.
  if (saved != Gdiplus::Ok || !RenameOver(temporary, target)) {
    RemoveQuietly(temporary);
    return keepBitmap();
  }
  std::error_code ec;
  // A leftover bitmap only brings up a message; the converted image is complete and its path is
  // still returned.
  if (!std::filesystem::remove(bitmap, ec) || ec)
    AfxMessageBox(LoadEngineString(IDS_CANNOT_REMOVE_BMP).c_str(), MB_OK | MB_ICONHAND);
  return target;
}

// Numbers images as MakeOutputName numbers clips, so the two sort together: clip 5 of range 2 of
// "film.avi" gives "film_02_005", and clip 5 of the whole source gives "film005". Without a job
// the name is the number alone.
std::string CImageSaver::MakeBaseName(long clipIndex, long rangeIndex) {
  std::string base = m_pJob ? m_pJob->strSource : std::string();
  const char* name = PathFindFileNameA(base.c_str());
  base = WithoutExtension(name);
  std::string path = m_pJob ? m_pJob->strDestination : std::string();
  if (!path.empty() && path.back() != '/') path += '/';
  path += base;
  char number[64];
  if (rangeIndex == -1)
    std::snprintf(number, sizeof number, "%03ld", clipIndex);
  else
    std::snprintf(number, sizeof number, "_%02ld_%03ld", rangeIndex, clipIndex);
  return path + number;
}

std::string CImageSaver::MakeSnapshotName(long clipIndex, long rangeIndex) {
  return MakeBaseName(clipIndex, rangeIndex) + ".bmp";
}

std::string CImageSaver::MakeImageFileName(long clipIndex, long rangeIndex) {
  return MakeBaseName(clipIndex, rangeIndex) + "." + GetImageExtension();
}

void CImageSaver::SaveSnapshot(const std::string& clipFile, tag_JobRequest* job, long clipIndex, LONGLONG startTime,
                               long rangeIndex) {
  // Set first because the name, the size and the quality below are read through it. The path
  // always ends in ".bmp" at this point; the extension changes when the image is converted.
  m_pJob = job;
  const std::string bmpPath = MakeSnapshotName(clipIndex, rangeIndex);
  TakeSnapshot(clipFile, bmpPath, startTime, job->strImageFormat, job->bResize);
}

// The job's image size comes first, then the video resize if asked for, then the size of the
// stream itself.
HRESULT CImageSaver::GetSnapshotSize(IMediaDet* det, LONG* width, LONG* height, BOOL resize) {
  LONG streams = 0;
  const HRESULT hr = det->get_OutputStreams(&streams);
  if (FAILED(hr)) return hr;
  if (m_pJob && m_pJob->pImage && m_pJob->pImage->bResize) {
    *width = m_pJob->pImage->nWidth;
    *height = m_pJob->pImage->nHeight;
    return S_OK;
  }
  if (resize && m_pJob && m_pJob->pResize) {
    *width = m_pJob->pResize->nWidth;
    *height = m_pJob->pResize->nHeight;
    return S_OK;
  }
  return GetVideoStreamSize(det, width, height);
}

void CImageSaver::TakeSnapshot(const std::string& mediaFile, const std::string& bmpPath, LONGLONG startTime,
                               const std::string& format, BOOL resize) {
  CMediaDetPtr det;
  det.p = OpenMediaDet(mediaFile);
  if (!det.p) return;
  LONG width = 0, height = 0;
  const HRESULT hr = GetSnapshotSize(det.p, &width, &height, resize);
  // A failure is raised, whereas S_FALSE or an empty size on the next line ends quietly without an
  // image.
  if (FAILED(hr)) ThrowErrorDesk(hr, IDS_UNKNOWN_FORMAT);
  if (hr != S_OK || width <= 0 || height <= 0) return;
  // Start times are in 100-ns units, so 10000000 asks for the frame at 1.0333333 s and 0 for the
  // one at 0.0333333 s.
  const double seconds = static_cast<double>(startTime) / 10000000.0 + kGrabOffset;
  if (!SelectFirstVideoStream(det.p, TRUE)) return;
  WriteFrameImage(det.p, seconds, width, height, format, bmpPath, m_encoders, m_pJob ? m_pJob->nJpegQuality : 0,
                  TRUE);
}

void CImageSaver::WriteGif(const BYTE* dib, size_t size, const std::string& path, int width, int height) {
  WriteGifFile(dib, size, path, width, height);
}

void CImageSaver::ConvertBitmap(const std::string& format, const std::string& bmpPath) {
  // Source and final path are the same, so when no conversion takes place the bitmap simply stays
  // where it is.
  ConvertBitmapFile(m_encoders, format, m_pJob ? m_pJob->nJpegQuality : 0, bmpPath, bmpPath);
}
