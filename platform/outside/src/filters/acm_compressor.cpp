// The audio compressors of the system device enumerator: one filter per format
// tag that an Audio Compression Manager codec makes, named after the tag. The
// output pin lists that tag's formats through IAMStreamConfig; the filter
// compresses 16-bit PCM of the chosen format's rate and channels with an ACM
// stream, the first conversion marked START and the last, at end of stream, END.
#include "filters.h"

#include <acm/msacm.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace outside {

namespace {

// Filters keep pointers to these records for as long as they live, so the list must not grow or be
// reordered once filters can be created.
struct TagInfo {
  WORD tag;
  std::string name;
  CLSID clsid;
  std::vector<std::vector<BYTE>> formats;  // of the first codec that makes the tag
};

std::vector<TagInfo>& Tags() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialised.
  static std::vector<TagInfo> tags;
  return tags;
}

// Each tag's class: one identifier family, the tag in the last two bytes.
CLSID ClassOf(WORD tag) {
  CLSID c = {0x8C3F1A20, 0x52D4, 0x4E0B, {0x9A, 0x61, 0x2F, 0x77, 0x0E, 0x11, 0x00, 0x00}};
  // High byte first: tag 0x0055 gives 0x00, 0x55. CreateCompressor works the identifier out again
  // from the tag, so registration and lookup agree only while both go through here.
  c.Data4[6] = static_cast<BYTE>(tag >> 8);
  c.Data4[7] = static_cast<BYTE>(tag & 0xFF);
  return c;
}

// Every format tag of every codec driver, in driver order, each once.
void Catalogue() {
  // The enumeration callbacks receive a single pointer-sized value, so the list and the open
  // driver travel together in this.
  struct Walk {
    std::vector<TagInfo>* tags;
    HACMDRIVER had;
  };
  acmDriverEnum(
      [](HACMDRIVERID id, DWORD_PTR inst, DWORD support) -> BOOL {
        // Returning TRUE goes on with the next driver. One that is no codec or does not open is
        // passed over and does not end the walk.
        if (!(support & ACMDRIVERDETAILS_SUPPORTF_CODEC)) return TRUE;
        Walk walk{reinterpret_cast<std::vector<TagInfo>*>(inst), nullptr};
        if (acmDriverOpen(&walk.had, id, 0) != MMSYSERR_NOERROR) return TRUE;
        ACMFORMATTAGDETAILS td{};
        td.cbStruct = sizeof(td);
        acmFormatTagEnum(
            walk.had, &td,
            [](HACMDRIVERID, LPACMFORMATTAGDETAILS t, DWORD_PTR inst, DWORD) -> BOOL {
              Walk* w = reinterpret_cast<Walk*>(inst);
              // PCM is what the filters take in, not something they compress to.
              if (t->dwFormatTag == WAVE_FORMAT_PCM) return TRUE;
              // The first driver to name a tag keeps it; formats of later drivers for the same tag
              // are not added.
              for (const TagInfo& known : *w->tags)
                if (known.tag == t->dwFormatTag) return TRUE;
              TagInfo info{static_cast<WORD>(t->dwFormatTag), t->szFormatTag, ClassOf(static_cast<WORD>(t->dwFormatTag)), {}};
              DWORD size = 0;
              acmMetrics(reinterpret_cast<HACMOBJ>(w->had), ACM_METRIC_MAX_SIZE_FORMAT, &size);
              // The buffer must hold the largest format any driver may write. The floor of 18
              // bytes, a bare WAVEFORMATEX, also covers a metric that stayed 0.
              std::vector<BYTE> buffer(std::max<DWORD>(size, 18), 0);
              ACMFORMATDETAILS fd{};
              fd.cbStruct = sizeof(fd);
              fd.pwfx = reinterpret_cast<LPWAVEFORMATEX>(buffer.data());
              // ACM_FORMATENUMF_WFORMATTAG takes the tag to list from this record, so it has to be
              // filled in before the call.
              fd.pwfx->wFormatTag = static_cast<WORD>(t->dwFormatTag);
              fd.dwFormatTag = t->dwFormatTag;
              fd.cbwfx = static_cast<DWORD>(buffer.size());
              acmFormatEnum(
                  w->had, &fd,
                  [](HACMDRIVERID, LPACMFORMATDETAILS d, DWORD_PTR inst, DWORD) -> BOOL {
                    const BYTE* p = reinterpret_cast<const BYTE*>(d->pwfx);
                    // Copied out at once, as the same buffer receives the next format.
                    reinterpret_cast<TagInfo*>(inst)->formats.emplace_back(p, p + d->cbwfx);
                    return TRUE;
                  },
                  reinterpret_cast<DWORD_PTR>(&info), ACM_FORMATENUMF_WFORMATTAG);
              // The tag is kept even when no format was listed. Its filter then starts with
              // nothing chosen, and GetMediaType offers no type.
              w->tags->push_back(std::move(info));
              return TRUE;
            },
            reinterpret_cast<DWORD_PTR>(&walk), 0);
        acmDriverClose(walk.had, 0);
        return TRUE;
      },
      reinterpret_cast<DWORD_PTR>(&Tags()), 0);
}

const TagInfo* FindTag(REFCLSID clsid) {
  for (const TagInfo& t : Tags())
    if (t.clsid == clsid) return &t;
  return nullptr;
}

// Builds the media type for a stored format record, which must reach at least through nBlockAlign.
CMediaType TypeOf(const std::vector<BYTE>& wfx) {
  const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(wfx.data());
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Audio);
  GUID subtype = MEDIASUBTYPE_PCM;
  // Audio subtypes for wave tags are the PCM GUID with the tag in Data1, so tag 0x55 gives the MP3
  // subtype.
  subtype.Data1 = w->wFormatTag;
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetSampleSize(w->nBlockAlign);
  std::vector<BYTE> block(wfx);
  // A 16-byte record has no cbSize field; padding with zeros to 18 gives it one that reads 0.
  block.resize(std::max<size_t>(block.size(), 18), 0);
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

class CAcmCompressor;

class CCompressorOutputPin : public CTransformOutputPin, public IAMStreamConfig {
 public:
  CCompressorOutputPin(CAcmCompressor* filter, HRESULT* phr);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CTransformOutputPin::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** ppmt, BYTE* caps) override;

 private:
  // Not a counted reference: the filter owns its pins and outlives them.
  CAcmCompressor* owner_;
};

class CAcmCompressor : public CTransformFilter {
 public:
  // Both pins are made here, before anyone can ask for one, so that the output is the kind with
  // IAMStreamConfig. The first listed format is the choice until SetFormat replaces it.
  CAcmCompressor(LPUNKNOWN outer, HRESULT* phr, const TagInfo* info)
      : CTransformFilter(info->name.c_str(), outer, info->clsid), info_(info) {
    m_pInput = new CTransformInputPin("ACM compressor input", this, phr, u"Input");
    m_pOutput = new CCompressorOutputPin(this, phr);
    if (!info_->formats.empty()) chosen_ = info_->formats.front();
  }
  ~CAcmCompressor() override { CloseStream(); }

  const TagInfo* Info() const { return info_; }
  // Returns a copy made under the filter lock, so the caller can go on using it while another
  // thread calls Choose.
  std::vector<BYTE> Chosen() {
    CAutoLock l(&m_csFilter);
    return chosen_;
  }
  // Takes a new output format from SetFormat. It is refused while the filter runs or the output is
  // connected, because the peer has already agreed to a type. Only the tag is compared here; the
  // codec is asked when types are checked for a connection.
  HRESULT Choose(const AM_MEDIA_TYPE* mt) {
    const WAVEFORMATEX* w = WaveFormatOf(mt);
    if (!w || w->wFormatTag != info_->tag) return VFW_E_INVALIDMEDIATYPE;
    CAutoLock l(&m_csFilter);
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    if (m_pOutput->IsConnected()) return VFW_E_ALREADY_CONNECTED;
    const BYTE* p = reinterpret_cast<const BYTE*>(w);
    // Takes the record and its extra bytes but nothing beyond the block: with cbSize 12 that is 30
    // bytes, or fewer if cbFormat is smaller.
    chosen_.assign(p, p + std::min<ULONG>(mt->cbFormat, 18u + w->cbSize));
    return S_OK;
  }

  // Input is accepted only if the codec can turn it into the format chosen at this moment, so rate
  // and channels are settled by SetFormat before the input is connected. With nothing chosen,
  // every input is refused.
  HRESULT CheckInputType(const CMediaType* mt) override {
    const WAVEFORMATEX* in = WaveFormatOf(mt);
    if (mt->majortype != MEDIATYPE_Audio || !in || in->wFormatTag != WAVE_FORMAT_PCM) return VFW_E_TYPE_NOT_ACCEPTED;
    return CanConvert(in, Chosen()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    const WAVEFORMATEX* o = WaveFormatOf(out);
    // CheckInputType comes first because its success also means that the input has a readable wave
    // format, which the conversion test below needs.
    if (CheckInputType(in) != S_OK || !o || o->wFormatTag != info_->tag) return VFW_E_TYPE_NOT_ACCEPTED;
    const BYTE* p = reinterpret_cast<const BYTE*>(o);
    return CanConvert(WaveFormatOf(in), std::vector<BYTE>(p, p + 18 + o->cbSize)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Offers the chosen format and no other, so an ordinary connection gets exactly what SetFormat
  // asked for.
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    std::vector<BYTE> chosen = Chosen();
    if (chosen.empty()) return VFW_S_NO_MORE_ITEMS;
    *mt = TypeOf(chosen);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    const WAVEFORMATEX* out = WaveFormatOf(&m_pOutput->CurrentMediaType());
    if (!m_pInput->IsConnected() || !out) return E_UNEXPECTED;
    props->cBuffers = std::max<LONG>(props->cBuffers, 4);
    // Room for about one second of compressed data, but at least 8192 bytes: a 16000 bytes per
    // second stream gets 16000, a 1625 bytes per second one gets 8192.
    props->cbBuffer = std::max<LONG>(props->cbBuffer, std::max<LONG>(out->nAvgBytesPerSec, 8192));
    props->cbAlign = std::max<LONG>(props->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked for; that fails the connection.
    return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
  }

  // Opens the ACM stream for the connected types and resets the per-run state, so a second run
  // again begins with START and counts its bytes from zero.
  HRESULT StartStreaming() override {
    CloseStream();
    const WAVEFORMATEX* in = WaveFormatOf(&m_pInput->CurrentMediaType());
    const WAVEFORMATEX* out = WaveFormatOf(&m_pOutput->CurrentMediaType());
    if (!in || !out) return E_UNEXPECTED;
    // Both formats are kept as members because Convert needs the input's block size and Deliver
    // the output's block size and byte rate.
    in_ = *in;
    out_.assign(reinterpret_cast<const BYTE*>(out), reinterpret_cast<const BYTE*>(out) + 18 + out->cbSize);
    if (acmStreamOpen(&stream_, nullptr, &in_, reinterpret_cast<LPWAVEFORMATEX>(out_.data()), nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
      return E_FAIL;
    first_ = true;
    bytesOut_ = 0;
    haveBase_ = false;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    CloseStream();
    return S_OK;
  }

  // Replaces the base class's one sample in, one sample out: a conversion may yield nothing, or
  // more than one buffer holds.
  HRESULT Receive(IMediaSample* sample) override {
    CAutoLock lock(&m_csReceive);
    HRESULT hr = m_pInput->CheckStreaming();
    // Anything but S_OK stops here, including the S_FALSE returned during a flush.
    if (hr != S_OK) return hr;
    if (!stream_) return E_UNEXPECTED;
    REFERENCE_TIME start = 0, stop = 0;
    // Only the first timed sample sets the start. Later input times are not read, since Deliver
    // derives output times from the bytes sent.
    if (!haveBase_ && SUCCEEDED(sample->GetTime(&start, &stop))) {
      base_ = start;
      haveBase_ = true;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    return Convert(data, sample->GetActualDataLength(), false);
  }

  // What the codec still holds has to go out before the base class passes end of stream on. The
  // result of that last conversion is not looked at, so downstream hears of the end even if it
  // fails.
  HRESULT EndOfStream() override {
    {
      CAutoLock lock(&m_csReceive);
      if (stream_) Convert(nullptr, 0, true);
    }
    return CTransformFilter::EndOfStream();
  }

 private:
  // Asks the codec without opening a stream, which is why the query flag allows a null handle. The
  // formats are copied because the call takes them as writable.
  static bool CanConvert(const WAVEFORMATEX* in, const std::vector<BYTE>& out) {
    if (!in || out.empty()) return false;
    WAVEFORMATEX src = *in;
    src.cbSize = 0;
    std::vector<BYTE> dst(out);
    return acmStreamOpen(nullptr, nullptr, &src, reinterpret_cast<LPWAVEFORMATEX>(dst.data()), nullptr, 0, 0,
                         ACM_STREAMOPENF_QUERY) == MMSYSERR_NOERROR;
  }

  // Converts one piece of input and delivers the result. At end of stream it is called with no
  // data, just to collect what the codec has kept back.
  HRESULT Convert(const BYTE* data, LONG length, bool end) {
    std::vector<BYTE> src;
    if (data && length > 0) src.assign(data, data + length);
    DWORD room = 0;
    // Asking for the output size of zero bytes would fail, so an empty input is measured as one
    // PCM block, and the final conversion still gets room to write.
    if (acmStreamSize(stream_, std::max<DWORD>(static_cast<DWORD>(src.size()), in_.nBlockAlign), &room,
                      ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR)
      return E_FAIL;
    std::vector<BYTE> dst(room);
    // At least one byte, so that the header has a real source pointer even when there is no data.
    std::vector<BYTE> srcBuffer(std::max<size_t>(src.size(), 1));
    if (!src.empty()) std::memcpy(srcBuffer.data(), src.data(), src.size());
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof(h);
    h.pbSrc = srcBuffer.data();
    h.cbSrcLength = static_cast<DWORD>(src.size());
    h.pbDst = dst.data();
    h.cbDstLength = room;
    if (acmStreamPrepareHeader(stream_, &h, 0) != MMSYSERR_NOERROR) return E_FAIL;
    // A stream that ends before any data arrived gets START and END in the same call.
    DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN | (first_ ? ACM_STREAMCONVERTF_START : 0) | (end ? ACM_STREAMCONVERTF_END : 0);
    MMRESULT rc = acmStreamConvert(stream_, &h, flags);
    first_ = false;
    // Read before the header is unprepared. Unpreparing comes before the error check because it
    // must happen on failure too, while both buffers still exist.
    DWORD produced = h.cbDstLengthUsed;
    acmStreamUnprepareHeader(stream_, &h, 0);
    if (rc != MMSYSERR_NOERROR) return E_FAIL;
    return Deliver(dst.data(), produced);
  }

  // Splits the output over as many samples as it needs. With n of 0, when the codec only buffered
  // its input, nothing is sent and the result is S_OK.
  HRESULT Deliver(const BYTE* data, DWORD n) {
    const WAVEFORMATEX* out = reinterpret_cast<const WAVEFORMATEX*>(out_.data());
    DWORD at = 0;
    while (at < n) {
      IMediaSample* s = nullptr;
      HRESULT hr = m_pOutput->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
      if (FAILED(hr)) return hr;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      LONG chunk = std::min<LONG>(static_cast<LONG>(n - at), s->GetSize());
      // Whole blocks of the codec to a sample.
      if (out->nBlockAlign > 1 && chunk > out->nBlockAlign) chunk -= chunk % out->nBlockAlign;
      std::memcpy(p, data + at, chunk);
      s->SetActualDataLength(chunk);
      // Times come from the running total and not from adding up durations, so rounding does not
      // build up and each sample starts where the last one stopped. At 16000 bytes per second,
      // byte 8000 falls at 5000000 units, half a second after base_.
      REFERENCE_TIME t0 = base_ + static_cast<REFERENCE_TIME>(bytesOut_ * UNITS / out->nAvgBytesPerSec);
      REFERENCE_TIME t1 = base_ + static_cast<REFERENCE_TIME>((bytesOut_ + chunk) * UNITS / out->nAvgBytesPerSec);
      s->SetTime(&t0, &t1);
      s->SetSyncPoint(TRUE);
      hr = m_pOutput->Deliver(s);
      // Given back before the result is checked, so a failed delivery does not keep the buffer
      // from the allocator.
      s->Release();
      if (FAILED(hr)) return hr;
      at += static_cast<DWORD>(chunk);
      bytesOut_ += chunk;
    }
    return S_OK;
  }

  void CloseStream() {
    if (stream_) acmStreamClose(stream_, 0);
    // Cleared so that a repeated call does nothing and Receive can tell that no stream is open.
    stream_ = nullptr;
  }

  const TagInfo* info_;
  // Bytes of the format record to produce, guarded by m_csFilter; empty if the tag listed no
  // formats.
  std::vector<BYTE> chosen_;
  WAVEFORMATEX in_{};
  std::vector<BYTE> out_;
  HACMSTREAM stream_ = nullptr;
  bool first_ = true;
  long long bytesOut_ = 0;
  bool haveBase_ = false;
  REFERENCE_TIME base_ = 0;
};

CCompressorOutputPin::CCompressorOutputPin(CAcmCompressor* filter, HRESULT* phr)
    : CTransformOutputPin("ACM compressor output", filter, phr, u"Output"), owner_(filter) {}

STDMETHODIMP CCompressorOutputPin::SetFormat(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  return owner_->Choose(pmt);
}

STDMETHODIMP CCompressorOutputPin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (!ppmt) return E_POINTER;
  std::vector<BYTE> chosen = owner_->Chosen();
  // Happens only when the tag has no formats and none was set.
  if (chosen.empty()) return VFW_E_NOT_CONNECTED;
  CMediaType mt = TypeOf(chosen);
  *ppmt = CreateMediaType(&mt);
  return *ppmt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CCompressorOutputPin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = static_cast<int>(owner_->Info()->formats.size());
  *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

STDMETHODIMP CCompressorOutputPin::GetStreamCaps(int index, AM_MEDIA_TYPE** ppmt, BYTE* caps) {
  if (!ppmt || !caps) return E_POINTER;
  const auto& formats = owner_->Info()->formats;
  // S_FALSE rather than an error tells a caller that counts upward that the list has ended.
  if (index < 0 || index >= static_cast<int>(formats.size())) return S_FALSE;
  const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(formats[index].data());
  CMediaType mt = TypeOf(formats[index]);
  *ppmt = CreateMediaType(&mt);
  if (!*ppmt) return E_OUTOFMEMORY;
  AUDIO_STREAM_CONFIG_CAPS c{};
  c.guid = MEDIATYPE_Audio;
  // Each entry is one fixed format, so minimum and maximum are the same throughout.
  c.MinimumChannels = c.MaximumChannels = w->nChannels;
  c.ChannelsGranularity = 1;
  c.MinimumBitsPerSample = c.MaximumBitsPerSample = w->wBitsPerSample;
  c.BitsPerSampleGranularity = 1;
  c.MinimumSampleFrequency = c.MaximumSampleFrequency = w->nSamplesPerSec;
  c.SampleFrequencyGranularity = 1;
  // The caller's buffer must have the size that GetNumberOfCapabilities reports.
  std::memcpy(caps, &c, sizeof(c));
  return S_OK;
}

// A creation function is not told which class is wanted, so the tag is built into it and each tag
// has its own instance.
template <WORD Tag>
HRESULT CreateCompressor(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const TagInfo* info = FindTag(ClassOf(Tag));
  if (!info) return REGDB_E_CLASSNOTREG;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  auto* f = new (std::nothrow) CAcmCompressor(outer, &hr, info);
  if (!f) return E_OUTOFMEMORY;
  // A new object starts with no references. Holding one here means that the release below destroys
  // it if construction or the query failed, and otherwise leaves the caller's reference.
  f->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = f->NonDelegatingQueryInterface(riid, ppv);
  f->NonDelegatingRelease();
  return hr;
}

// The template needs its tag at compile time, so only the tags listed here can be created; for
// others the null result makes RegisterAudioCompressors pass them over.
PlatformCreateFn CreatorFor(WORD tag) {
  switch (tag) {
    case WAVE_FORMAT_ADPCM: return &CreateCompressor<WAVE_FORMAT_ADPCM>;
    case WAVE_FORMAT_ALAW: return &CreateCompressor<WAVE_FORMAT_ALAW>;
    case WAVE_FORMAT_MULAW: return &CreateCompressor<WAVE_FORMAT_MULAW>;
    case WAVE_FORMAT_IMA_ADPCM: return &CreateCompressor<WAVE_FORMAT_IMA_ADPCM>;
    case WAVE_FORMAT_GSM610: return &CreateCompressor<WAVE_FORMAT_GSM610>;
    case WAVE_FORMAT_MPEGLAYER3: return &CreateCompressor<WAVE_FORMAT_MPEGLAYER3>;
    default: return nullptr;
  }
}

}  // namespace

void RegisterAudioCompressors() {
  // Has to run first: both the registration below and every later creation look tags up in the
  // list it fills.
  Catalogue();
  for (const TagInfo& t : Tags()) {
    PlatformCreateFn create = CreatorFor(t.tag);
    if (!create) continue;
    CoRegisterPlatformClass(t.clsid, t.name.c_str(), create);
    // This merit keeps the compressors out of automatic graph building while they can still be
    // enumerated and picked.
    DShowRegisterDevice(CLSID_AudioCompressorCategory, t.clsid, t.name.c_str(), MERIT_DO_NOT_USE);
  }
}

}  // namespace outside
