// The outside filters the conversion graph creates by class identifier, and
// the custom interfaces it configures them through. The identifiers are
// defined once under a guard, so another header may carry the same ones.
#pragma once

#include <com/unknown.h>
#include <outside/mpeg_settings.h>

#ifndef SELVANE_OUTSIDE_GUIDS_DEFINED
#define SELVANE_OUTSIDE_GUIDS_DEFINED
DEFINE_GUID(CLSID_MpegVideoEncoder, 0xDB0802DD, 0x8434, 0x47E8, 0x96, 0x69, 0x73, 0xE6, 0x6C, 0x2D, 0x5E, 0xD3);
DEFINE_GUID(IID_IMpegVideoEncoderParams, 0x3BC200DB, 0x81B2, 0x47E1, 0xB3, 0x0B, 0x51, 0xBB, 0x33, 0x90, 0xA0, 0xC6);
DEFINE_GUID(CLSID_MpegAudioEncoder, 0xB278ED14, 0x2908, 0x497C, 0x8D, 0xD4, 0x76, 0x84, 0xD6, 0x02, 0x7F, 0x9D);
DEFINE_GUID(IID_IMpegAudioEncoderParams, 0xC3CDBC9F, 0x021C, 0x4D1B, 0xA2, 0x65, 0x3F, 0x26, 0x65, 0x0C, 0xB8, 0xD4);
DEFINE_GUID(CLSID_MpegMultiplexer, 0xF54BAE81, 0x0DCF, 0x45B6, 0x82, 0xE6, 0xF5, 0x78, 0x7C, 0x5E, 0xEC, 0xD4);
DEFINE_GUID(CLSID_WavDest, 0x568E7EC3, 0x5863, 0x4509, 0x95, 0xA1, 0x99, 0x53, 0xFB, 0xE8, 0x5E, 0x68);
DEFINE_GUID(CLSID_WavParser, 0xE4BF1756, 0x0E64, 0x43E8, 0xBD, 0x6E, 0x76, 0x6D, 0x87, 0x9D, 0x19, 0x99);
DEFINE_GUID(IID_IWavParserFormat, 0x54F53D2E, 0xE44D, 0x433F, 0x92, 0xA3, 0xB2, 0x63, 0x78, 0x12, 0x96, 0x0F);
DEFINE_GUID(CLSID_InfiniteTee, 0x3A67FC28, 0xBAB5, 0x4AD6, 0x93, 0x46, 0xC8, 0x5C, 0xA5, 0x96, 0x1D, 0xB5);
#endif

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#ifndef SELVANE_OUTSIDE_INTERFACES_DEFINED
#define SELVANE_OUTSIDE_INTERFACES_DEFINED
// Channels 0 keep, 1 mono, 2 stereo; precision 0 keep, 1 8-bit, 2 16-bit;
// rate in Hz, 0 keeps the input's.
struct IWavParserFormat : public IUnknown {
  STDMETHOD(SetFormat)(int channels, int precision, int rate) PURE;
};

// Read whole when called; the strings are copied.
struct IMpegAudioEncoderParams : public IUnknown {
  STDMETHOD(SetParams)(tag_MpegAudioSettings* settings) PURE;
};

// Called once the input is connected; fails for settings that cannot be encoded.
struct IMpegVideoEncoderParams : public IUnknown {
  STDMETHOD(SetParams)(tag_MpegVideoSettings* settings) PURE;
};
#endif

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

SELVANE_IID_OF(IWavParserFormat, IID_IWavParserFormat);
SELVANE_IID_OF(IMpegAudioEncoderParams, IID_IMpegAudioEncoderParams);
SELVANE_IID_OF(IMpegVideoEncoderParams, IID_IMpegVideoEncoderParams);
