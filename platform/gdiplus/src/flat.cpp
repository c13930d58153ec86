// Loading, saving and disposing of images. A save goes to a temporary file in
// the target's folder that is renamed over the target only when complete, so a
// failed save never leaves a partial file under the wanted name.
#include "image.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <win32/text.h>

namespace gdiplus_impl {

std::string WideToUtf8(const WCHAR* text) { return text ? ::WideToUtf8(std::u16string_view(text)) : std::string(); }

}  // namespace gdiplus_impl

namespace {

using namespace Gdiplus;
using gdiplus_impl::WideToUtf8;

// Must receive errno before another library call can change it.
Status FromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return AccessDenied;
    case ENOMEM:
      return OutOfMemory;
    default:
      return Win32Error;
  }
}

bool ReadWholeFile(const std::string& path, std::vector<BYTE>* out, Status* status) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *status = FromErrno(errno);
    return false;
  }
  struct stat st;
  // Checks the open descriptor rather than the path, so the file examined is the file that is
  // read.
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    *status = Win32Error;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    *status = S_ISDIR(st.st_mode) ? AccessDenied : Win32Error;
    return false;
  }
  out->clear();
  BYTE chunk[65536];
  for (;;) {
    // The buffer grows by what read returns until it returns 0, so the result does not depend on
    // the size fstat reported. A read interrupted by a signal is repeated.
    ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      *status = Win32Error;
      return false;
    }
    if (n == 0) break;
    out->insert(out->end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

mode_t CreationMode() {
  // The permissions a plain fopen would give: 0666 less the process's umask.
  static const mode_t mode = [] {
    // Used when the status file cannot be opened or has no Umask line; it gives 0666 & ~022 =
    // 0644.
    mode_t mask = 022;
    // Reading the mask here avoids calling umask, which can only report the value by changing it
    // for the whole process. The value is in octal, and the static above keeps the first result
    // for later saves.
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof(line), f))
        if (std::strncmp(line, "Umask:", 6) == 0) mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
      std::fclose(f);
    }
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

enum class Format { Bmp, Jpeg, Gif, Tiff, Png, None };

// An unknown identifier maps to None, which the save refuses before it touches the disk.
Format FormatOf(const CLSID& clsid) {
  if (clsid == CLSID_BmpEncoder) return Format::Bmp;
  if (clsid == CLSID_JpegEncoder) return Format::Jpeg;
  if (clsid == CLSID_GifEncoder) return Format::Gif;
  if (clsid == CLSID_TiffEncoder) return Format::Tiff;
  if (clsid == CLSID_PngEncoder) return Format::Png;
  return Format::None;
}

// JPEG takes EncoderQuality (one long, 0 to 100); no encoder takes anything else.
Status ReadParameters(Format format, const EncoderParameters* params, int* quality) {
  *quality = 75;
  // Without parameters, or with a Count of 0, the quality stays at 75.
  if (!params) return Ok;
  for (UINT i = 0; i < params->Count; ++i) {
    const EncoderParameter& p = params->Parameter[i];
    // Any entry at all is an error for the formats other than JPEG. If EncoderQuality is repeated,
    // the last value wins.
    if (format != Format::Jpeg || p.Guid != EncoderQuality) return InvalidParameter;
    if (p.Type != EncoderParameterValueTypeLong || p.NumberOfValues != 1 || !p.Value) return InvalidParameter;
    LONG q = *static_cast<const LONG*>(p.Value);
    if (q < 0 || q > 100) return InvalidParameter;
    *quality = q;
  }
  return Ok;
}

}  // namespace

namespace Gdiplus {

Status WINAPI GdipLoadImageFromFile(const WCHAR* filename, GpImage** image) {
  if (!filename || !image) return InvalidParameter;
  *image = nullptr;
  if (!gdiplus_impl::IsStarted()) return GdiplusNotInitialized;
  std::vector<BYTE> file;
  Status status = Ok;
  // Reads the entire file and closes it before decoding starts.
  if (!ReadWholeFile(WideToUtf8(filename), &file, &status)) return status;
  GpImage* loaded = new (std::nothrow) GpImage;
  if (!loaded) return OutOfMemory;
  status = gdiplus_impl::DecodeBmp(file, loaded);
  // The decoder fills an object the caller has not seen yet, so a failure can delete it and leave
  // *image null.
  if (status != Ok) {
    delete loaded;
    return status;
  }
  *image = loaded;
  return Ok;
}

Status WINAPI GdipSaveImageToFile(GpImage* image, const WCHAR* filename, const CLSID* clsidEncoder,
                                  const EncoderParameters* encoderParams) {
  if (!image || !filename || !clsidEncoder) return InvalidParameter;
  if (!gdiplus_impl::IsStarted()) return GdiplusNotInitialized;
  // Encoder and parameters are checked before the temporary file exists, so these early returns
  // have nothing to clean up.
  Format format = FormatOf(*clsidEncoder);
  if (format == Format::None) return InvalidParameter;
  int quality = 0;
  Status status = ReadParameters(format, encoderParams, &quality);
  if (status != Ok) return status;

  std::string target = WideToUtf8(filename);
  if (target.empty()) return InvalidParameter;
  // mkstemp replaces the six X characters in place, so temp holds the real name afterwards.
  // Staying in the target's folder keeps both names on one file system, which rename needs.
  std::string temp = target + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return FromErrno(errno);
  // mkstemp creates the file for its owner only; this widens it to the usual permissions before it
  // takes the target's name.
  fchmod(fd, CreationMode());

  // The TIFF writer takes a path instead of a stream, so the descriptor is closed first. The empty
  // file stays behind and holds the name.
  if (format == Format::Tiff) {
    ::close(fd);
    status = gdiplus_impl::WriteTiff(*image, temp.c_str());
  } else {
    // From here the stream owns the descriptor and fclose closes it; only when fdopen fails must
    // it be closed by hand.
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
      ::close(fd);
      ::unlink(temp.c_str());
      return Win32Error;
    }
    switch (format) {
      case Format::Bmp: status = gdiplus_impl::WriteBmp(*image, f); break;
      case Format::Jpeg: status = gdiplus_impl::WriteJpeg(*image, quality, f); break;
      case Format::Gif: status = gdiplus_impl::WriteGif(*image, f); break;
      case Format::Png: status = gdiplus_impl::WritePng(*image, f); break;
      default: status = InvalidParameter; break;
    }
    // Buffered data may fail to reach the file only now, so flush and close count as part of the
    // save. An earlier error from the writer is kept.
    if (std::fflush(f) != 0 && status == Ok) status = Win32Error;
    if (std::fclose(f) != 0 && status == Ok) status = Win32Error;
  }
  // rename replaces an existing target in one step. If it fails, the line below removes the
  // temporary file and the old target remains.
  if (status == Ok && std::rename(temp.c_str(), target.c_str()) != 0) status = FromErrno(errno);
  if (status != Ok) ::unlink(temp.c_str());
  return status;
}

// Does not ask for a running start-up, so images can still be released after the last shutdown.
Status WINAPI GdipDisposeImage(GpImage* image) {
  if (!image) return InvalidParameter;
  delete image;
  return Ok;
}

}  // namespace Gdiplus
