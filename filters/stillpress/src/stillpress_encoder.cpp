/*
 * Turns one uncompressed frame into the bytes of a still-image file in the caller's buffer.
 * SetBitmapInfo has to come first, because Encode and WriteBmp take the frame's geometry from the
 * header it stores. Encode then picks the route: BMP is written directly, GIF goes to its own
 * encoder, and JPEG, PNG and TIFF pass from WriteBmp through WriteTempBmp to Convert, which lets
 * GDI+ do the compression. The last two steps share the temporary paths kept in the object, so one
 * object handles one image at a time.
 */
#include "stillpress_encoder.h"

#include <filters/interfaces.h>
#include <filters/video_types.h>
#include <gdiplus/gdiplus.h>
#include <win32/files.h>
#include <win32/shell_path.h>
#include <win32/text.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "stillpress_gif_encoder.h"

namespace {

void Put16(BYTE* p, unsigned v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void Put32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Passing -1 makes both calls count the terminator, so the vector holds a complete string. A
// failed conversion leaves a single zero, that is an empty path.
std::vector<WCHAR> Wide(const char* path) {
  const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  std::vector<WCHAR> w(n > 0 ? n : 1, 0);
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path, -1, w.data(), n);
  return w;
}

}  // namespace

CImageEncoderBase::~CImageEncoderBase() = default;

CGdiplusConverter::~CGdiplusConverter() { RemoveTempFiles(); }

// A non-empty m_folder marks that temporary files may exist, so a second call does nothing. The
// files go first because rmdir removes only an empty folder.
void CGdiplusConverter::RemoveTempFiles() {
  if (!m_folder[0]) return;
  unlink(m_inputPath);
  unlink(m_outputPath);
  rmdir(m_folder);
  m_folder[0] = m_inputPath[0] = m_outputPath[0] = 0;
}

HRESULT CGdiplusConverter::WriteTempBmp(DWORD length, const BYTE* bytes) {
  RemoveTempFiles();
  char folder[512] = {};
  const DWORD n = GetTempPath(sizeof folder, folder);
  if (n == 0 || n >= sizeof folder) return E_FAIL;
  // A fresh folder of our own, so nobody else can plant or read the files.
  if (!PathAppend(folder, "selvane-XXXXXX") || !mkdtemp(folder)) return E_FAIL;
  std::snprintf(m_folder, sizeof m_folder, "%s", folder);
  std::snprintf(m_inputPath, sizeof m_inputPath, "%s", folder);
  std::snprintf(m_outputPath, sizeof m_outputPath, "%s", folder);
  if (!PathAppend(m_inputPath, "d_Selvane.bmp") || !PathAppend(m_outputPath, "e_Selvane.jpg")) {
    RemoveTempFiles();
    return E_FAIL;
  }
  FILE* f = std::fopen(m_inputPath, "wb");
  if (!f) {
    RemoveTempFiles();
    return E_FAIL;
  }
  const bool written = std::fwrite(bytes, 1, length, f) == length;
  // fclose flushes buffered bytes, so a full disk may show up only here. It stands first in the
  // test so that the file is closed even after a short write.
  if (std::fclose(f) != 0 || !written) {
    RemoveTempFiles();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CGdiplusConverter::Convert(const CLSID& encoder, BYTE* out, long capacity, long* written) {
  *written = 0;
  if (!m_folder[0]) return E_FAIL;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
    RemoveTempFiles();
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  Gdiplus::GpImage* image = nullptr;
  if (Gdiplus::GdipLoadImageFromFile(Wide(m_inputPath).data(), &image) != Gdiplus::Ok || !image) {
    hr = E_FAIL;
  } else {
    Gdiplus::EncoderParameters params{};
    // The virtual call reaches CStillpressEncoder's own m_quality, not the base member of that
    // name. The variable must live until the save, since params holds only its address.
    LONG quality = GetQuality();
    params.Count = 1;
    params.Parameter[0].Guid = EncoderQuality;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    params.Parameter[0].Value = &quality;
    const bool jpeg = encoder == CLSID_JpegEncoder;
    if (Gdiplus::GdipSaveImageToFile(image, Wide(m_outputPath).data(), &encoder, jpeg ? &params : nullptr) !=
        Gdiplus::Ok)
      hr = E_FAIL;
    // The image is released before its source file is unlinked and before GdiplusShutdown, which
    // must come after the last use of GDI+ objects.
    Gdiplus::GdipDisposeImage(image);
  }
  unlink(m_inputPath);
  if (SUCCEEDED(hr)) {
    FILE* f = std::fopen(m_outputPath, "rb");
    if (!f) {
      hr = E_FAIL;
    } else {
      long total = 0;
      BYTE piece[512];
      size_t got = 0;
      while ((got = std::fread(piece, 1, sizeof piece, f)) > 0) {
        // Comparing with the room left is done before the copy: with capacity 1000 and total 512,
        // a second piece of 512 exceeds the remaining 488 and is refused.
        if (static_cast<long>(got) > capacity - total) {
          hr = VFW_E_BUFFER_OVERFLOW;  // the image would not fit the sample
          break;
        }
        std::memcpy(out + total, piece, got);
        total += static_cast<long>(got);
      }
      if (std::ferror(f)) hr = E_FAIL;
      std::fclose(f);
      if (SUCCEEDED(hr) && total == 0) hr = E_FAIL;
      if (SUCCEEDED(hr)) *written = total;
    }
  }
  RemoveTempFiles();
  Gdiplus::GdiplusShutdown(token);
  return hr;
}

// Stores a pointer into pmt's format block, not a copy, so the media type must outlive its use
// here. The block size runs from the header to the end: an 88-byte format with the header at
// offset 48 leaves 40.
void CStillpressEncoder::SetBitmapInfo(const CMediaType* pmt) {
  m_pHeader = BitmapHeaderOf(pmt);
  m_cbHeaderBlock = 0;
  if (m_pHeader)
    m_cbHeaderBlock = pmt->cbFormat - static_cast<ULONG>(reinterpret_cast<const BYTE*>(m_pHeader) - pmt->pbFormat);
}

HRESULT CStillpressEncoder::WriteBmp(const BYTE* frame, long length, BYTE* out, long capacity, long* written) {
  *written = 0;
  const BITMAPINFOHEADER* h = GetBitmapInfoHeader();
  if (!h) return VFW_E_INVALIDMEDIATYPE;
  // Rows are written bottom-up; a top-down frame has no place in this file.
  if (h->biWidth <= 0 || h->biHeight <= 0 || h->biBitCount == 0) return VFW_E_INVALIDMEDIATYPE;
  const unsigned long long table = 4ull * h->biClrUsed;
  // biSize and the table length are claims made by the media type, so they are held against the
  // format bytes really present before the memcpy below reads that many.
  if (h->biSize < sizeof(BITMAPINFOHEADER) || h->biSize + table > m_cbHeaderBlock) return VFW_E_INVALIDMEDIATYPE;
  // Source rows are read packed, while file rows are padded to four bytes: 5 pixels at 24 bits
  // give row 15 and pad 1, so 16 bytes per row in the file.
  const unsigned long long row = static_cast<unsigned long long>(h->biWidth) * h->biBitCount / 8;
  const unsigned long long pad = row % 4 ? 4 - row % 4 : 0;
  const unsigned long long rows = static_cast<unsigned long long>(h->biHeight);
  if (length < 0 || row * rows > static_cast<unsigned long long>(length)) return E_INVALIDARG;  // frame too short
  const unsigned long long offBits = 14 + h->biSize + table;
  const unsigned long long total = offBits + rows * (row + pad);
  if (total > static_cast<unsigned long long>(capacity) || total > 0xFFFFFFFFull) return VFW_E_BUFFER_OVERFLOW;

  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, static_cast<DWORD>(total));
  Put16(out + 6, 0);
  Put16(out + 8, 0);
  Put32(out + 10, static_cast<DWORD>(offBits));
  std::memcpy(out + 14, h, static_cast<size_t>(h->biSize + table));
  // The padded rows are what the file holds.
  Put32(out + 14 + 20, static_cast<DWORD>(rows * (row + pad)));
  BYTE* dst = out + offBits;
  for (unsigned long long y = 0; y < rows; ++y) {
    std::memcpy(dst, frame + y * row, static_cast<size_t>(row));
    dst += row;
    for (unsigned long long i = 0; i < pad; ++i) *dst++ = 0;
  }
  *written = static_cast<long>(total);
  return S_OK;
}

HRESULT CStillpressEncoder::Encode(const BYTE* frame, long length, BYTE* out, long capacity, long* written) {
  *written = 0;
  const BITMAPINFOHEADER* h = GetBitmapInfoHeader();
  if (!h) return VFW_E_INVALIDMEDIATYPE;
  switch (m_format) {
    case IMAGE_FORMAT_BMP:
      return WriteBmp(frame, length, out, capacity, written);
    case IMAGE_FORMAT_GIF: {
      if (h->biWidth <= 0 || h->biHeight <= 0 || h->biBitCount != 24) return VFW_E_INVALIDMEDIATYPE;
      CStillpressGifEncoder gif(frame, static_cast<size_t>(length > 0 ? length : 0), h->biWidth, h->biHeight);
      const size_t n = gif.Encode(out, static_cast<size_t>(capacity > 0 ? capacity : 0));
      if (!n) return VFW_E_BUFFER_OVERFLOW;
      *written = static_cast<long>(n);
      return S_OK;
    }
    case IMAGE_FORMAT_JPEG:
      CGdiplusConverter::m_quality = m_quality;
      [[fallthrough]];
    case IMAGE_FORMAT_PNG:
    case IMAGE_FORMAT_TIFF: {
      long bmp = 0;
      // The output buffer first serves as scratch space, so capacity must hold the whole BMP even
      // when the final image is much smaller. Convert later overwrites it with the encoded file.
      HRESULT hr = WriteBmp(frame, length, out, capacity, &bmp);
      if (FAILED(hr)) return hr;
      hr = WriteTempBmp(static_cast<DWORD>(bmp), out);
      if (FAILED(hr)) return hr;
      const CLSID& encoder = m_format == IMAGE_FORMAT_JPEG  ? CLSID_JpegEncoder
                             : m_format == IMAGE_FORMAT_PNG ? CLSID_PngEncoder
                                                            : CLSID_TiffEncoder;
      return Convert(encoder, out, capacity, written);
    }
    default:
      return E_INVALIDARG;
  }
}
