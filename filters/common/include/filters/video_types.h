// Small helpers the transform filters share: reading the bitmap header of a
// video type, the VIDEOINFOHEADER2-to-VIDEOINFOHEADER conversion, one-buffer
// allocator requests and copying a sample's times and type.
#pragma once

#include <dshow/streams.h>

// The format block as a VIDEOINFOHEADER / VIDEOINFOHEADER2 when the format type
// says so and the block is large enough; null otherwise.
VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* pmt);
VIDEOINFOHEADER2* VideoInfo2Of(const AM_MEDIA_TYPE* pmt);
// The bitmap header of either, or null.
BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE* pmt);

// A FORMAT_VideoInfo type of major type video with the given subtype and an
// 88-byte VIDEOINFOHEADER: rectangles, bit rate and error rate zero, frame
// duration and bitmap header from the VIDEOINFOHEADER2 of `in`.
HRESULT VideoInfoFromVideoInfo2(const AM_MEDIA_TYPE& in, const GUID& subtype, CMediaType* out);

// The input pin's allocator properties (its GetAllocator, then GetProperties).
HRESULT GetInputAllocatorProperties(CTransformFilter* pFilter, ALLOCATOR_PROPERTIES* pProps);

// Asks for one buffer of `size` bytes, alignment 1, the prefix as the caller
// set it; E_FAIL when fewer or smaller buffers are granted.
HRESULT RequestOneBuffer(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp, LONG size);

// Start and stop times when the input has both, media times when it has them,
// and the input's media type (none when the input carries none).
void CopySampleProperties(IMediaSample* pIn, IMediaSample* pOut);
