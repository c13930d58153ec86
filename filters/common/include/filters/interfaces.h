// The filters' custom interfaces, as the application calls them. Setters only
// store what they are given (no lock, no check) and return S_OK.
#pragma once

#include <com/unknown.h>
#include <filters/guids.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Index table shared by both setters: 0 RGB32, 1 RGB24, 2 RGB565, 3 RGB555, 4 RGB8.
struct ITintwellConfig : public IUnknown {
  STDMETHOD(SetOutputSubtype)(int index) PURE;
  STDMETHOD(SetInputSubtype)(int index) PURE;
};

// Durations of one output and one input frame, in 100-ns units.
struct ICadencerConfig : public IUnknown {
  STDMETHOD(SetFrameDurations)(DWORD target, DWORD source) PURE;
};

// Resize modes of IResizerConfig::SetMode.
enum {
  RESIZE_MODE_STRETCH = 0,
  RESIZE_MODE_CROP = 1,
  RESIZE_MODE_PRESERVE_ASPECT = 2,
  RESIZE_MODE_PRESERVE_ASPECT_NO_LETTERBOX = 3,
};

struct IFrameCallback;

struct IResizerConfig : public IUnknown {
  STDMETHOD(SetMode)(int mode) PURE;
  STDMETHOD(SetSize)(int width, int height) PURE;
  // Both columns, then both lines; right and bottom are just past the rectangle,
  // lines are counted from the top of the picture.
  STDMETHOD(SetCrop)(int left, int right, int top, int bottom) PURE;
  // Held without a reference; null stops the calls.
  STDMETHOD(SetCallback)(IFrameCallback* callback) PURE;
};

// Called by Resizer on the streaming thread with the output format block and
// every finished frame, before the frame is delivered.
struct IFrameCallback : public IUnknown {
  STDMETHOD(OnFrame)(const BYTE* format, ULONG formatBytes, const BYTE* frame, long frameBytes) PURE;
};

// The stretch of audio to keep, counted from the audio seek start (100-ns units).
struct ISoundbalerConfig : public IUnknown {
  STDMETHOD(SetRange)(LONGLONG* start, LONGLONG* stop) PURE;
};

// Image format codes of IStillpressConfig::SetFormat.
enum {
  IMAGE_FORMAT_BMP = 0,
  IMAGE_FORMAT_GIF = 1,
  IMAGE_FORMAT_JPEG = 2,
  IMAGE_FORMAT_PNG = 3,
  IMAGE_FORMAT_TIFF = 4,
};

struct IStillpressConfig : public IUnknown {
  STDMETHOD(SetFormat)(int format, int quality) PURE;
};

// The wanted output format; the filter keeps the caller's pointer, so the
// format must outlive the graph. (tWAVEFORMATEX is WAVEFORMATEX of dshow/types.h.)
struct tWAVEFORMATEX;
struct ISonovertConfig : public IUnknown {
  STDMETHOD(SetOutputFormat)(tWAVEFORMATEX* format) PURE;
};

// On each MUX input pin: bytes received (TIME_FORMAT_BYTE) or media time.
struct IMuxPinProgress : public IUnknown {
  STDMETHOD(GetPosition)(LONGLONG* position) PURE;
  STDMETHOD(SetTimeFormat)(const GUID* format) PURE;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

SELVANE_IID_OF(ITintwellConfig, IID_ITintwellConfig);
SELVANE_IID_OF(ICadencerConfig, IID_ICadencerConfig);
SELVANE_IID_OF(IResizerConfig, IID_IResizerConfig);
SELVANE_IID_OF(IFrameCallback, IID_IFrameCallback);
SELVANE_IID_OF(ISoundbalerConfig, IID_ISoundbalerConfig);
SELVANE_IID_OF(IStillpressConfig, IID_IStillpressConfig);
SELVANE_IID_OF(ISonovertConfig, IID_ISonovertConfig);
SELVANE_IID_OF(IMuxPinProgress, IID_IMuxPinProgress);
