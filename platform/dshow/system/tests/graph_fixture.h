// Filter graphs of the system filters, built the way the engine builds them.
#pragma once

#include "media_fixture.h"

#include <com/com.h>
#include <dshow/streams.h>
#include <win32/text.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace fixture {

inline std::u16string W(const std::string& s) { return Utf8ToWide(s); }

// Index counts only pins of the wanted direction, from 0: the short-circuit leaves it alone for
// pins of the other direction. The result is null for a null filter, a failed enumeration or an
// index past the last match.
inline CComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0) {
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    // Attach takes over the reference that Next handed out, so each pin passed over is released at
    // the end of its turn.
    held.Attach(pin);
    PIN_DIRECTION d;
    if (SUCCEEDED(held->QueryDirection(&d)) && d == dir && index-- == 0) return held;
  }
  return nullptr;
}

// The first output pin whose first media type has the major type.
inline CComPtr<IPin> PinByMajor(IBaseFilter* filter, const GUID& major) {
  // Each turn enumerates afresh for output i, and the null from PinOf past the last output is what
  // ends the loop. A pin without types is passed over.
  for (int i = 0;; ++i) {
    CComPtr<IPin> pin = PinOf(filter, PINDIR_OUTPUT, i);
    if (!pin) return nullptr;
    CComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types))) continue;
    AM_MEDIA_TYPE* mt = nullptr;
    if (types->Next(1, &mt, nullptr) == S_OK) {
      const bool match = mt->majortype == major;
      DeleteMediaType(mt);
      if (match) return pin;
    }
  }
}

inline CMediaType FirstType(IPin* pin) {
  CMediaType out;
  CComPtr<IEnumMediaTypes> types;
  AM_MEDIA_TYPE* mt = nullptr;
  if (pin && SUCCEEDED(pin->EnumMediaTypes(&types)) && types->Next(1, &mt, nullptr) == S_OK) {
    // The assignment has to come before DeleteMediaType, which frees mt. A null pin or an empty
    // list gives a default CMediaType.
    out = *mt;
    DeleteMediaType(mt);
  }
  return out;
}

struct Graph {
  CComPtr<IGraphBuilder> gb;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;

  Graph() {
    CoInitialize(nullptr);
    gb.CoCreateInstance(CLSID_FilterGraph);
    if (gb) {
      gb.QueryInterface(&control);
      gb.QueryInterface(&events);
    }
  }
  // Members are destroyed only after this body, which would be after CoUninitialize, so the
  // interfaces are released by hand first. Pointers that a test declares after its Graph are gone
  // by then too.
  ~Graph() {
    if (control) control->Stop();
    events.Release();
    control.Release();
    gb.Release();
    CoUninitialize();
  }

  CComPtr<IBaseFilter> Add(REFCLSID clsid, const char16_t* name) {
    CComPtr<IBaseFilter> f;
    if (FAILED(f.CoCreateInstance(clsid)) || FAILED(gb->AddFilter(f, name))) return nullptr;
    return f;
  }

  // File source and the splitter of `splitter` connected to it; null when either fails.
  CComPtr<IBaseFilter> Open(const std::string& path, REFCLSID splitter, HRESULT* loadResult = nullptr) {
    CComPtr<IBaseFilter> source = Add(CLSID_AsyncReader, u"File Source: 0");
    CComPtr<IFileSourceFilter> load;
    if (!source || FAILED(source.QueryInterface(&load))) return nullptr;
    // Loading comes before connecting because the source's output announces a stream type sniffed
    // from the file. The code is passed out before the failure return, so the caller sees why a
    // load failed.
    const HRESULT hr = load->Load(W(path).c_str(), nullptr);
    if (loadResult) *loadResult = hr;
    if (FAILED(hr)) return nullptr;
    CComPtr<IBaseFilter> split = Add(splitter, u"Splitter");
    if (!split || FAILED(gb->Connect(PinOf(source, PINDIR_OUTPUT), PinOf(split, PINDIR_INPUT)))) return nullptr;
    return split;
  }

  // Runs to the end: the first EC_COMPLETE, EC_ERRORABORT or EC_USERABORT, or 0 on time-out.
  LONG RunToEnd(int seconds = 60) {
    // The -1 can't be mistaken for an event code or for the 0 of a time-out.
    if (FAILED(control->Run())) return -1;
    return WaitEnd(seconds);
  }
  LONG WaitEnd(int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events->GetEvent(&code, &p1, &p2, 100) == S_OK) {
        // Parameters are freed for each event taken, also those that don't end the wait.
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) return code;
      }
    }
    return 0;
  }
  // Every event code until the graph has been quiet for `quietMs`.
  std::vector<LONG> Drain(int quietMs = 500) {
    std::vector<LONG> codes;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The time-out starts again with each event, so quietMs bounds the gap between events and not
    // the whole call.
    while (events->GetEvent(&code, &p1, &p2, quietMs) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      codes.push_back(code);
    }
    return codes;
  }
};

struct Sample {
  std::vector<std::uint8_t> bytes;
  REFERENCE_TIME start = 0, stop = 0;
  bool sync = false;
};

// Collects what passes a Sample Grabber, on the streaming thread.
class Collector : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The counts are fixed and nothing is ever deleted: a Collector lives on the stack and must
  // outlive the graph that holds it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample* s) override {
    Sample out;
    BYTE* data = nullptr;
    s->GetPointer(&data);
    // The bytes are copied because the media sample's buffer is reused once the callback returns.
    // The lock is taken only for the push.
    out.bytes.assign(data, data + s->GetActualDataLength());
    s->GetTime(&out.start, &out.stop);
    out.sync = s->IsSyncPoint() == S_OK;
    std::lock_guard<std::mutex> lock(m_lock);
    m_samples.push_back(std::move(out));
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return S_OK; }
  std::vector<Sample> Take() {
    std::lock_guard<std::mutex> lock(m_lock);
    // The move leaves m_samples empty, so a second run on the same graph collects only its own
    // samples.
    return std::move(m_samples);
  }

 private:
  std::mutex m_lock;
  std::vector<Sample> m_samples;
};

// A Sample Grabber (taking `major`/`subtype`) and a Null Renderer after `upstream`.
inline CComPtr<ISampleGrabber> AddGrabber(Graph& g, IPin* upstream, Collector* sink, const GUID& major,
                                          const GUID& subtype) {
  CComPtr<IBaseFilter> grab = g.Add(CLSID_SampleGrabber, u"Sample Grabber");
  CComPtr<ISampleGrabber> sg;
  if (!grab || FAILED(grab.QueryInterface(&sg))) return nullptr;
  // The type is set before connecting, because it restricts what the grabber's input accepts. The
  // zeroed fields leave the format open.
  AM_MEDIA_TYPE mt{};
  mt.majortype = major;
  mt.subtype = subtype;
  sg->SetMediaType(&mt);
  // The 0 selects SampleCB, which also gets the time stamps; BufferCB stays a stub.
  sg->SetCallback(sink, 0);
  if (FAILED(g.gb->Connect(upstream, PinOf(grab, PINDIR_INPUT)))) return nullptr;
  CComPtr<IBaseFilter> null = g.Add(CLSID_NullRenderer, u"Null rendering");
  if (!null || FAILED(g.gb->Connect(PinOf(grab, PINDIR_OUTPUT), PinOf(null, PINDIR_INPUT)))) return nullptr;
  return sg;
}

}  // namespace fixture

// The ASSERT form returns from the calling function, so it fits only functions returning void.
// More text can be streamed after each macro.
#define ASSERT_HRESULT_SUCCEEDED(expr) ASSERT_TRUE(SUCCEEDED(expr)) << #expr
#define EXPECT_HRESULT_SUCCEEDED(expr) EXPECT_TRUE(SUCCEEDED(expr)) << #expr
#define EXPECT_HRESULT_FAILED(expr) EXPECT_TRUE(FAILED(expr)) << #expr
