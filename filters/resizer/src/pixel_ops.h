// The pixel work of the resizer, on plain buffers: crop, nearest-neighbour
// stretch, centred copy and aspect-ratio fit. A pixel is `bpp` bytes copied
// unchanged; rows are width x bpp bytes without padding, row 0 first in the
// buffer. Every read stays inside the source length and every write inside the
// destination capacity, whatever sizes the headers claim.
#pragma once

#include <win32/base.h>

namespace pixel_ops {

struct Source {
  const BYTE* data;
  LONG length;  // bytes available at data
  LONG width;
  LONG height;
};

struct Destination {
  BYTE* data;
  LONG capacity;  // bytes that may be written at data
  LONG width;
  LONG height;
};

// Bytes of a width x height picture, saturated to what a LONG holds; 0 for
// any size that is not positive.
LONG PictureBytes(LONG width, LONG height, int bpp);

// True when the rectangle is a non-empty part of a width x height picture.
bool RectFits(LONG width, LONG height, LONG left, LONG right, LONG top, LONG bottom);

// Cuts columns [left, right) and lines [top, bottom) (lines counted from the top
// of the bottom-up picture) into a bottom-up picture of the rectangle's size.
// Returns the rectangle's byte size (clamped to the capacity).
LONG Crop(const Source& src, int bpp, LONG left, LONG right, LONG top, LONG bottom, BYTE* dst, LONG capacity);

// Source pixel (trunc(y * inH/outH), trunc(x * inW/outW)) to (y, x), ratios in
// double precision.
LONG Stretch(const Source& src, const Destination& dst, int bpp);

// Unscaled copy centred in the output; a larger source loses equal bands, a
// smaller one sits between unwritten margins.
LONG CentredCopy(const Source& src, const Destination& dst, int bpp);

// Fits the source into the output keeping its aspect ratio, centred; the margins
// are not written.
LONG KeepAspect(const Source& src, const Destination& dst, int bpp);

// Plain copy of the source bytes; returns what was copied.
LONG CopyAll(const Source& src, BYTE* dst, LONG capacity);

}  // namespace pixel_ops
