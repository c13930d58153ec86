/*
 * Fetches a pin's preferred media type and extracts the bitmap header or frame duration from its
 * format block. FirstMediaType hands the type over in an owning pointer that frees it, and the
 * readers then work on that type. Header pointers point into the block, so they are valid only
 * while the media type lives.
 */
#include "graph_media_type.h"

#include <dshow/base/mediatype.h>

#include <cstddef>
#include <cstring>

void MediaTypeDeleter::operator()(AM_MEDIA_TYPE* mt) const { DeleteMediaType(mt); }

MediaTypePtr FirstMediaType(IPin* pin) {
  if (!pin) return nullptr;
  CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return nullptr;
  types->Reset();
  AM_MEDIA_TYPE* mt = nullptr;
  ULONG fetched = 0;
  // Next returns S_FALSE, which is not a failure code, when the list is exhausted, hence the
  // comparison with S_OK.
  if (types->Next(1, &mt, &fetched) != S_OK || fetched != 1 || !mt) {
    if (mt) DeleteMediaType(mt);
    return nullptr;
  }
  return MediaTypePtr(mt);
}

namespace {

const BITMAPINFOHEADER* HeaderAt(const AM_MEDIA_TYPE& mt, size_t offset) {
  // For a VideoInfo block the header starts at byte 48 and takes 40, so fewer than 88 bytes give
  // null.
  if (!mt.pbFormat || mt.cbFormat < offset + sizeof(BITMAPINFOHEADER)) return nullptr;
  return reinterpret_cast<const BITMAPINFOHEADER*>(mt.pbFormat + offset);
}

}  // namespace

const BITMAPINFOHEADER* VideoInfoBitmapHeader(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype == FORMAT_VideoInfo) return HeaderAt(mt, offsetof(VIDEOINFOHEADER, bmiHeader));
  if (mt.formattype == FORMAT_VideoInfo2) return HeaderAt(mt, offsetof(VIDEOINFOHEADER2, bmiHeader));
  return nullptr;
}

const BITMAPINFOHEADER* AnyVideoBitmapHeader(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_MPEGVideo)
    return HeaderAt(mt, offsetof(VIDEOINFOHEADER, bmiHeader));
  if (mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video)
    return HeaderAt(mt, offsetof(VIDEOINFOHEADER2, bmiHeader));
  return nullptr;
}

bool FrameDurationOf(const AM_MEDIA_TYPE& mt, REFERENCE_TIME& duration) {
  if (mt.formattype != FORMAT_VideoInfo && mt.formattype != FORMAT_VideoInfo2 && mt.formattype != FORMAT_MPEGVideo)
    return false;
  constexpr size_t at = offsetof(VIDEOINFOHEADER, AvgTimePerFrame);
  // On false the caller's duration is left unchanged.
  if (!mt.pbFormat || mt.cbFormat < at + sizeof(REFERENCE_TIME)) return false;
  std::memcpy(&duration, mt.pbFormat + at, sizeof duration);
  return true;
}
