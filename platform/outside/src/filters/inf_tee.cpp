// InfiniteTee: one input, as many outputs as are connected plus one free. Each
// sample is copied to every connected output, and end of stream, flushes and
// new segments go to all of them.
#include "filters.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace outside {

namespace {

class CInfTee;

// The side that receives: it holds no data of its own and passes each call on to the connected
// outputs through the filter.
class CTeeInputPin : public CBaseInputPin {
 public:
  CTeeInputPin(CInfTee* tee, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CInfTee* tee_;
};

class CTeeOutputPin : public CBaseOutputPin {
 public:
  CTeeOutputPin(CInfTee* tee, HRESULT* phr, const std::u16string& name);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT CompleteConnect(IPin* receive) override;
  // Positions are asked of the upstream side.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

 private:
  CInfTee* tee_;
};

class CInfTee : public CBaseFilter {
 public:
  // The filter starts with the input and one free output. The input is made first, since the
  // outputs ask it for their type.
  CInfTee(LPUNKNOWN outer, HRESULT* phr) : CBaseFilter("InfTeeSelvane", outer, &lock_, CLSID_InfiniteTee) {
    input_ = std::make_unique<CTeeInputPin>(this, phr);
    AddOutput(phr);
  }
  ~CInfTee() override = default;

  int GetPinCount() override {
    CAutoLock l(&lock_);
    return 1 + static_cast<int>(outputs_.size());
  }
  // Pin 0 is the input and pin n the output n - 1. Outputs are added but not removed, so a number
  // keeps meaning the same pin.
  CBasePin* GetPin(int n) override {
    CAutoLock l(&lock_);
    if (n == 0) return input_.get();
    if (n < 1 || n > static_cast<int>(outputs_.size())) return nullptr;
    return outputs_[n - 1].get();
  }

  CTeeInputPin* Input() { return input_.get(); }

  // A new free output once the last one has been connected.
  void OutputConnected() {
    CAutoLock l(&lock_);
    // Only the last output is looked at, so connecting an earlier one again adds nothing while a
    // free one is still there.
    if (outputs_.back()->IsConnected()) {
      HRESULT hr = S_OK;
      AddOutput(&hr);
    }
  }

  template <class Fn>
  HRESULT ForEachConnected(Fn fn) {
    std::vector<CTeeOutputPin*> pins;
    {
      // The lock covers only the gathering of the list. Delivery may block or call back into the
      // filter, so it runs unlocked, and the plain pointers stay good because outputs live as long
      // as the filter.
      CAutoLock l(&lock_);
      for (auto& p : outputs_)
        if (p->IsConnected()) pins.push_back(p.get());
    }
    HRESULT result = S_OK;
    for (CTeeOutputPin* p : pins) {
      HRESULT hr = fn(p);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  }

  // Keeps samples and end of stream in order. It is separate from lock_, so that pins can be
  // queried while a delivery is waiting.
  CCritSec receiveLock_;

 private:
  void AddOutput(HRESULT* phr) {
    // Names count from the outputs already there: the first is Output0, the eleventh Output10. The
    // single character serves for sizes below 10, the branch below for the rest.
    std::u16string name = u"Output" + std::u16string(1, u'0' + static_cast<char16_t>(outputs_.size() % 10));
    if (outputs_.size() >= 10) {
      std::string digits = std::to_string(outputs_.size());
      name = u"Output" + std::u16string(digits.begin(), digits.end());
    }
    outputs_.push_back(std::make_unique<CTeeOutputPin>(this, phr, name));
    // Tells pin enumerators that their list is out of date.
    IncrementPinVersion();
  }

  // Declared before the pins, which use it, so that it is destroyed after them.
  CCritSec lock_;
  std::unique_ptr<CTeeInputPin> input_;
  std::vector<std::unique_ptr<CTeeOutputPin>> outputs_;
};

CTeeInputPin::CTeeInputPin(CInfTee* tee, HRESULT* phr) : CBaseInputPin("Tee input", tee, tee->m_pLock, phr, u"Input"), tee_(tee) {}

// Any valid type will do, since data is copied without being interpreted.
HRESULT CTeeInputPin::CheckMediaType(const CMediaType* mt) { return mt->IsValid() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }

// The outputs carry the input's type, so they cannot stay connected without it. Disconnect ends
// only one side of a connection, hence the call on the peer as well as on the pin.
HRESULT CTeeInputPin::BreakConnect() {
  tee_->ForEachConnected([](CTeeOutputPin* p) {
    IPin* peer = p->GetConnected();
    if (peer) peer->Disconnect();
    return p->Disconnect();
  });
  return CBaseInputPin::BreakConnect();
}

STDMETHODIMP CTeeInputPin::Receive(IMediaSample* sample) {
  CAutoLock l(&tee_->receiveLock_);
  HRESULT hr = CBaseInputPin::Receive(sample);
  // The base class refuses samples while stopped or flushing; S_FALSE must go back upstream as it
  // is, without delivering.
  if (hr != S_OK) return hr;
  BYTE* src = nullptr;
  sample->GetPointer(&src);
  const LONG n = sample->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  // Kept as a result code because it has three outcomes: no time, a start only, or both. A start
  // only is passed on with a null stop.
  const HRESULT timed = sample->GetTime(&start, &stop);
  LONGLONG ms = 0, me = 0;
  const HRESULT mediaTimed = sample->GetMediaTime(&ms, &me);
  // Each output gets its own copy from its own allocator, so one receiver may change its data
  // without the others seeing it. A failing output does not keep the sample from the rest.
  return tee_->ForEachConnected([&](CTeeOutputPin* p) {
    IMediaSample* out = nullptr;
    HRESULT r = p->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(r)) return r;
    BYTE* dst = nullptr;
    out->GetPointer(&dst);
    // DecideBufferSize asks for buffers no smaller than upstream's, so this limit normally cuts
    // nothing; it guards against writing past a smaller one.
    LONG copy = std::min<LONG>(n, out->GetSize());
    std::memcpy(dst, src, copy);
    out->SetActualDataLength(copy);
    if (SUCCEEDED(timed)) out->SetTime(&start, timed == VFW_S_NO_STOP_TIME ? nullptr : &stop);
    if (mediaTimed == S_OK) out->SetMediaTime(&ms, &me);
    out->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    out->SetPreroll(sample->IsPreroll() == S_OK);
    r = p->Deliver(out);
    out->Release();
    return r;
  });
}

STDMETHODIMP CTeeInputPin::EndOfStream() {
  // Waits for a sample still being delivered, so that the end cannot overtake data.
  CAutoLock l(&tee_->receiveLock_);
  return tee_->ForEachConnected([](CTeeOutputPin* p) { return p->DeliverEndOfStream(); });
}
// Does not take receiveLock_: a Receive may be holding it while blocked downstream, and the flush
// is what frees it. The base call comes first so that new samples are refused before the outputs
// flush.
STDMETHODIMP CTeeInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return tee_->ForEachConnected([](CTeeOutputPin* p) { return p->DeliverBeginFlush(); });
}
STDMETHODIMP CTeeInputPin::EndFlush() {
  // The reverse order of BeginFlush: the outputs leave the flush before the input takes samples
  // again.
  tee_->ForEachConnected([](CTeeOutputPin* p) { return p->DeliverEndFlush(); });
  return CBaseInputPin::EndFlush();
}
STDMETHODIMP CTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return tee_->ForEachConnected([&](CTeeOutputPin* p) { return p->DeliverNewSegment(start, stop, rate); });
}

CTeeOutputPin::CTeeOutputPin(CInfTee* tee, HRESULT* phr, const std::u16string& name)
    : CBaseOutputPin("Tee output", tee, tee->m_pLock, phr, name.c_str()), tee_(tee) {}

// Data passes unchanged, so an output accepts exactly the input's type, and none before the input
// is connected.
HRESULT CTeeOutputPin::CheckMediaType(const CMediaType* mt) {
  CTeeInputPin* in = tee_->Input();
  if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
  return *mt == in->CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTeeOutputPin::GetMediaType(int position, CMediaType* mt) {
  CTeeInputPin* in = tee_->Input();
  if (!in->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return mt->Set(in->CurrentMediaType());
}

HRESULT CTeeOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  ALLOCATOR_PROPERTIES upstream{};
  CTeeInputPin* in = tee_->Input();
  // Without an input allocator the zeros remain, and the other values decide.
  if (in->m_pAllocator) in->m_pAllocator->GetProperties(&upstream);
  // The largest of each wish counts: with 4 buffers of 8192 bytes upstream and 1 of 4096 asked for
  // downstream, the result is 4 of 8192. The 1 keeps a value from being zero.
  props->cBuffers = std::max<long>({props->cBuffers, upstream.cBuffers, 1});
  props->cbBuffer = std::max<long>({props->cbBuffer, upstream.cbBuffer, 1});
  props->cbAlign = std::max<long>({props->cbAlign, upstream.cbAlign, 1});
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CTeeOutputPin::CompleteConnect(IPin* receive) {
  HRESULT hr = CBaseOutputPin::CompleteConnect(receive);
  // Only a completed connection uses up the free output and calls for another.
  if (SUCCEEDED(hr)) tee_->OutputConnected();
  return hr;
}

STDMETHODIMP CTeeOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
    // The caller gets the interface of the upstream pin itself. Until the input is connected there
    // is nobody to ask, so the interface is reported as missing.
    IPin* upstream = tee_->Input()->GetConnected();
    if (!upstream) return E_NOINTERFACE;
    return upstream->QueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

}  // namespace

HRESULT CreateInfiniteTee(IUnknown* outer, REFIID riid, void** ppv) { return CreateFilter<CInfTee>(outer, riid, ppv); }

}  // namespace outside
