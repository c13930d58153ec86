// Reading a pin's first media type and the video facts inside format blocks.
// Every block is read only after its format type and size are checked.
#pragma once

#include <dshow/dshow.h>

#include <memory>

struct MediaTypeDeleter {
  void operator()(AM_MEDIA_TYPE* mt) const;
};
typedef std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDeleter> MediaTypePtr;

// EnumMediaTypes, Reset, one Next; null when none can be read.
MediaTypePtr FirstMediaType(IPin* pin);

// The bitmap header of a FORMAT_VideoInfo or FORMAT_VideoInfo2 block; null
// for any other format or a block too short to hold it.
const BITMAPINFOHEADER* VideoInfoBitmapHeader(const AM_MEDIA_TYPE& mt);
// The same, also for FORMAT_MPEGVideo and FORMAT_MPEG2Video blocks.
const BITMAPINFOHEADER* AnyVideoBitmapHeader(const AM_MEDIA_TYPE& mt);
// AvgTimePerFrame of a VideoInfo, VideoInfo2 or MPEGVideo block (the same
// place in all three); false for anything else.
bool FrameDurationOf(const AM_MEDIA_TYPE& mt, REFERENCE_TIME& duration);
