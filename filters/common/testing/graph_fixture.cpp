/*
 * Builds small test graphs: a source that pushes given frames, a sink that records what arrives,
 * and functions that wire and run a list of filters ordered from source to sink. A test connects
 * the chain, pauses it and then calls Push, which delivers on the calling thread; behind a filter
 * that works synchronously, the sink's frames are complete when Push returns. The chain has to be
 * stopped before it is disconnected, because pins refuse to disconnect while their filter is
 * active.
 */
#include "graph_fixture.h"

#include <algorithm>
#include <cstring>

CMediaType MakeVideoType(const GUID& subtype, LONG width, LONG height, WORD bitCount, REFERENCE_TIME avgTimePerFrame,
                         bool videoInfo2) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  BITMAPINFOHEADER bmi{};
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = width;
  bmi.biHeight = height;
  bmi.biPlanes = 1;
  bmi.biBitCount = bitCount;
  bmi.biCompression = BI_RGB;
  // For 3 x 2 pixels at 24 bits this is 3 * 2 * 3 = 18 bytes. Rows are not rounded up to four
  // bytes, so pushed frames are of exactly this length.
  bmi.biSizeImage = static_cast<DWORD>(width * height * (bitCount / 8));
  // A distinct non-zero value shows a test whether a filter kept the header field or cleared it.
  bmi.biXPelsPerMeter = 2835;
  bmi.biYPelsPerMeter = 2835;
  if (videoInfo2) {
    mt.SetFormatType(&FORMAT_VideoInfo2);
    auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    std::memset(v, 0, sizeof(*v));
    v->rcSource = {0, 0, width, height};
    v->rcTarget = {0, 0, width, height};
    v->dwBitRate = 1234;
    v->AvgTimePerFrame = avgTimePerFrame;
    v->dwPictAspectRatioX = 4;
    v->dwPictAspectRatioY = 3;
    v->bmiHeader = bmi;
  } else {
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(v, 0, sizeof(*v));
    v->rcSource = {0, 0, width, height};
    v->rcTarget = {0, 0, width, height};
    v->dwBitRate = 1234;
    v->AvgTimePerFrame = avgTimePerFrame;
    v->bmiHeader = bmi;
  }
  mt.SetSampleSize(bmi.biSizeImage);
  return mt;
}

// ---------------------------------------------------------------- source

class CScriptedSource::OutPin : public CBaseOutputPin {
 public:
  OutPin(CScriptedSource* f, HRESULT* phr) : CBaseOutputPin(nullptr, f, &f->m_lock, phr, u"Out"), m_f(f) {}
  // The comparison includes the format block, so a connection can only be made with the scripted
  // type.
  HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == m_f->m_type ? S_OK : S_FALSE; }
  HRESULT GetMediaType(int i, CMediaType* pmt) override {
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    *pmt = m_f->m_type;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
    // Larger requests from downstream for count and alignment are kept; the buffer size is
    // replaced by the scripted one.
    req->cBuffers = std::max<LONG>(req->cBuffers, 1);
    req->cbBuffer = m_f->m_bufferSize;
    req->cbAlign = std::max<LONG>(req->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(req, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < req->cbBuffer ? E_FAIL : S_OK;
  }

 private:
  CScriptedSource* m_f;
};

CScriptedSource::CScriptedSource(const CMediaType& type, LONG bufferSize)
    : CBaseFilter(nullptr, nullptr, &m_lock, GUID_NULL), m_type(type), m_bufferSize(bufferSize) {
  HRESULT hr = S_OK;
  m_pPin = new OutPin(this, &hr);
}

// Pins share the reference count of their filter, so the filter owns the pin and deletes it.
CScriptedSource::~CScriptedSource() { delete m_pPin; }

CScriptedSource* CScriptedSource::Create(const CMediaType& type, LONG bufferSize) {
  return new CScriptedSource(type, bufferSize);
}

// The base class's FindPin walks the pins through this method and compares their names, which is
// how PinOf reaches "Out". No reference is added.
CBasePin* CScriptedSource::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

HRESULT CScriptedSource::Push(const PushedFrame& frame) {
  IMediaSample* sample = nullptr;
  // Succeeds only in a paused or running chain, because pausing commits the allocator and an
  // uncommitted one hands out no samples.
  HRESULT hr = m_pPin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  // Data longer than the buffer is cut to its size, and an empty frame goes out with length 0.
  const LONG n = std::min<LONG>(static_cast<LONG>(frame.data.size()), sample->GetSize());
  if (n > 0) std::memcpy(p, frame.data.data(), n);
  sample->SetActualDataLength(n);
  REFERENCE_TIME start = frame.start.value_or(0), stop = frame.stop.value_or(0);
  // A start alone is stamped without a stop, and a stop alone is ignored, so tests can send
  // samples with incomplete times.
  if (frame.start) sample->SetTime(&start, frame.stop ? &stop : nullptr);
  LONGLONG ms = frame.mediaStart.value_or(0), me = frame.mediaStop.value_or(0);
  if (frame.mediaStart) sample->SetMediaTime(&ms, &me);
  hr = m_pPin->Deliver(sample);
  sample->Release();
  return hr;
}

// ---------------------------------------------------------------- sink

class CRecordingSink::InPin : public CBaseInputPin {
 public:
  InPin(CRecordingSink* f, HRESULT* phr) : CBaseInputPin(nullptr, f, &f->m_lock, phr, u"In"), m_f(f) {}
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    // Without a preferred type everything is accepted. With one, the format type and the bytes of
    // the format block must match; the subtype is not compared.
    if (!m_f->m_preferred) return S_OK;
    const CMediaType& p = *m_f->m_preferred;
    return pmt->formattype == p.formattype && pmt->cbFormat == p.cbFormat &&
                   std::memcmp(pmt->pbFormat, p.pbFormat, p.cbFormat) == 0
               ? S_OK
               : S_FALSE;
  }
  HRESULT GetMediaType(int i, CMediaType* pmt) override {
    if (i != 0 || !m_f->m_preferred) return VFW_S_NO_MORE_ITEMS;
    *pmt = *m_f->m_preferred;
    return S_OK;
  }
  STDMETHODIMP Receive(IMediaSample* s) override {
    // The base class refuses samples while the pin is flushing or stopped; these are not recorded.
    HRESULT hr = CBaseInputPin::Receive(s);
    if (hr != S_OK) return hr;
    RecordedFrame r;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    // The bytes are copied because the buffer returns to its allocator and is filled again by
    // later frames.
    r.data.assign(p, p + s->GetActualDataLength());
    r.bufferSize = s->GetSize();
    // The result code is kept next to the times, so that a missing time can be told from time 0.
    r.timeResult = s->GetTime(&r.start, &r.stop);
    r.mediaTimeResult = s->GetMediaTime(&r.mediaStart, &r.mediaStop);
    m_f->frames.push_back(std::move(r));
    // The frame is recorded before the scripted answer goes back, so it is kept even when that
    // answer is a failure.
    return m_f->answer;
  }
  STDMETHODIMP EndOfStream() override { return S_OK; }

 private:
  CRecordingSink* m_f;
};

CRecordingSink::CRecordingSink() : CBaseFilter(nullptr, nullptr, &m_lock, GUID_NULL) {
  HRESULT hr = S_OK;
  m_pPin = new InPin(this, &hr);
}

CRecordingSink::~CRecordingSink() { delete m_pPin; }

CRecordingSink* CRecordingSink::Create() { return new CRecordingSink(); }

CBasePin* CRecordingSink::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

void CRecordingSink::Prefer(const CMediaType& type) { m_preferred = type; }

CMediaType CRecordingSink::ConnectionType() { return m_pPin->CurrentMediaType(); }

// ---------------------------------------------------------------- wiring

CComPtr<IBaseFilter> HoldFilter(CUnknown* object) {
  CComPtr<IBaseFilter> f;
  // A new object starts with a count of zero, and this query adds the first reference; when the
  // last holder lets go, the filter is destroyed. A null object gives an empty holder.
  if (object) object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f));
  return f;
}

CComPtr<IPin> PinOf(IBaseFilter* filter, const WCHAR* id) {
  CComPtr<IPin> pin;
  // An unknown id leaves the pin empty. DisconnectChain relies on this when it asks the ends of a
  // chain for both ids.
  filter->FindPin(id, &pin);
  return pin;
}

HRESULT ConnectChain(const std::vector<IBaseFilter*>& filters) {
  // Connects from the source down, since a filter's output may offer types only once its input is
  // connected. Three filters give two connections, and an empty list gives none, where size() - 1
  // would wrap.
  for (size_t i = 0; i + 1 < filters.size(); ++i) {
    CComPtr<IPin> out = PinOf(filters[i], u"Out"), in = PinOf(filters[i + 1], u"In");
    if (!out || !in) return E_POINTER;
    HRESULT hr = out->Connect(in, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT PauseChain(const std::vector<IBaseFilter*>& filters) {
  // Runs from the sink back to the source, so each filter is ready before the one that feeds it.
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    HRESULT hr = (*it)->Pause();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT StopChain(const std::vector<IBaseFilter*>& filters) {
  HRESULT result = S_OK;
  for (IBaseFilter* f : filters) {
    HRESULT hr = f->Stop();
    // A failure does not end the loop, so every filter is asked to stop; the last failure is
    // reported.
    if (FAILED(hr)) result = hr;
  }
  return result;
}

void DisconnectChain(const std::vector<IBaseFilter*>& filters) {
  for (IBaseFilter* f : filters) {
    for (const WCHAR* id : {u"In", u"Out"}) {
      CComPtr<IPin> pin = PinOf(f, id);
      if (!pin) continue;
      CComPtr<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
        // Disconnect breaks only the side it is called on, so both pins need it. The neighbour's
        // pin is then found unconnected on its own turn and skipped.
        peer->Disconnect();
        pin->Disconnect();
      }
    }
  }
}
