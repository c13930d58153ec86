// Media types of the system filters: what the splitter announces for a stream,
// the RGB types the decoders and the converter offer, and the way back from a
// type to the decoder's parameters.
#pragma once

#include "engine/decoders.h"
#include "engine/demuxer.h"
#include "engine/rgb_image.h"

#include <dshow/streams.h>

#include <string>

namespace dsys {

// Our own decoders' identifiers (the MPEG-1 ones are the standard classes).
DEFINE_GUID(CLSID_SelvaneVideoDecoder, 0xE175DC69, 0xF397, 0x48A9, 0xA1, 0x84, 0xE9, 0xB5, 0x06, 0x5E, 0x86, 0xA5);
DEFINE_GUID(CLSID_SelvaneAudioDecoder, 0x56CF4D4D, 0x5F77, 0x4936, 0x89, 0x8C, 0x73, 0x2C, 0x20, 0xAC, 0x68, 0xF5);

GUID FourccSubtype(std::uint32_t fourcc);
// The FOURCC of a subtype made from one, else 0.
std::uint32_t SubtypeFourcc(const GUID& subtype);

bool StreamMediaType(const StreamInfo& info, CMediaType* mt);
GUID ContainerSubtype(ContainerKind kind);

RgbFormat RgbFormatOf(const GUID& subtype);
const GUID& RgbSubtype(RgbFormat format);
// A VIDEOINFOHEADER type of unpadded bottom-up rows (RGB8 carries its palette,
// RGB565 its bit masks); lSampleSize is the frame's byte size.
void MakeRgbType(RgbFormat format, int width, int height, REFERENCE_TIME avgTimePerFrame, CMediaType* mt);

// The bitmap header of a video type (VideoInfo, VideoInfo2, MPEGVideo), or null.
const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE* mt);
REFERENCE_TIME AvgTimePerFrame(const AM_MEDIA_TYPE* mt);

bool VideoParamsFromType(const AM_MEDIA_TYPE* mt, VideoStreamParams* params);
bool AudioParamsFromType(const AM_MEDIA_TYPE* mt, AudioStreamParams* params);
const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE* mt);
void MakePcmType(int rate, int channels, int bits, CMediaType* mt);

// HRESULT of an errno value, as the file functions report them.
HRESULT HresultFromErrno(int err);
std::string PathFromWide(LPCWSTR path);

}  // namespace dsys
