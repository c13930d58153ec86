// MpegAudioEncoder: PCM in (any rate, 8 or 16 bits, one or two channels,
// brought to the stream's rate and channels by libswresample), MPEG-1 Layer 1
// or Layer 2 frames out as the parameter block says.
#include "filters.h"
#include "mpeg_formats.h"
#include "../codec/mpeg_audio.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace outside {

// Turns PCM samples into MPEG-1 Layer 1 or 2 frames, one whole frame to an output sample.
// SetParams reads the parameter block into config_, from which GetMediaType describes the output
// and StartStreaming builds the encoder and the resampler. Receive then sends each buffer through
// Feed, which resamples and encodes, and on to DeliverBytes, which cuts the bytes into frames and
// stamps them by frame count. EndOfStream drains the resampler, then the encoder, before the end
// goes downstream. Settings change only while the filter is stopped, because a running encoder was
// built from them.
std::string Narrow(const OLECHAR* text) {
  std::string s;
  // A null pointer gives an empty string. A character of 0x80 or above becomes '?', so a text
  // holding one matches none of the names SetParams compares with.
  for (; text && *text; ++text) s += *text < 0x80 ? static_cast<char>(*text) : '?';
  return s;
}

namespace {

class CMpegAudioFilter : public CTransformFilter, public IMpegAudioEncoderParams {
 public:
  // These defaults give GetMediaType a complete output type even when SetParams is never called.
  CMpegAudioFilter(LPUNKNOWN outer, HRESULT* phr) : CTransformFilter("MPEG Audio", outer, CLSID_MpegAudioEncoder) {
    config_.layer = 2;
    config_.sampleRate = 44100;
    config_.mode = MpegChannelMode::Stereo;
    config_.bitrateKbps = 192;
  }
  ~CMpegAudioFilter() override { swr_free(&swr_); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMpegAudioEncoderParams) return GetInterface(static_cast<IMpegAudioEncoderParams*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  // Builds and checks a separate configuration first and replaces config_ as a whole at the end,
  // so a refused block leaves the earlier settings in force. Empty texts stand for defaults: 44100
  // Hz, stereo, no emphasis.
  STDMETHODIMP SetParams(tag_MpegAudioSettings* s) override {
    if (!s) return E_POINTER;
    MpegAudioConfig c;
    // The block counts layers from zero: 0 gives Layer 1 and 1 gives Layer 2. Other values become
    // 0, which the check further down refuses.
    c.layer = s->nLayer == 0 ? 1 : s->nLayer == 1 ? 2 : 0;
    std::string rate = Narrow(s->bstrSampleRate), mode = Narrow(s->bstrChannelMode), emphasis = Narrow(s->bstrDeEmphasis);
    c.sampleRate = rate.empty() ? 44100 : std::atoi(rate.c_str());
    if (mode.empty() || mode == "Stereo") c.mode = MpegChannelMode::Stereo;
    else if (mode == "Joint - Stereo") c.mode = MpegChannelMode::JointStereo;
    else if (mode == "Dual Channel") c.mode = MpegChannelMode::DualChannel;
    else if (mode == "Mono") c.mode = MpegChannelMode::Mono;
    else return E_INVALIDARG;
    if (emphasis.empty() || emphasis == "None") c.emphasis = 0;
    else if (emphasis == "50/15ms") c.emphasis = 1;
    else if (emphasis == "CCITT j.17") c.emphasis = 3;
    else return E_INVALIDARG;
    c.errorProtection = s->bErrorProtection != 0;
    c.original = s->bOriginal != 0;
    c.copyright = s->bCopyright != 0;
    c.privateBit = s->bPrivate != 0;
    if (c.layer == 0 || (c.sampleRate != 32000 && c.sampleRate != 44100 && c.sampleRate != 48000)) return E_INVALIDARG;
    // Runs after the layer and mode are known, because the bitrate is fitted to both. A rate of
    // zero or less asks for 192.
    c.bitrateKbps = SnapMpegAudioBitrate(c.layer, c.mode, s->nBitrate > 0 ? s->nBitrate : 192);
    CAutoLock lock(&m_csFilter);
    if (!IsStopped()) return VFW_E_WRONG_STATE;
    config_ = c;
    return S_OK;
  }

  HRESULT CheckInputType(const CMediaType* mt) override {
    const WAVEFORMATEX* w = WaveFormatOf(mt);
    return mt->majortype == MEDIATYPE_Audio && IsPlainPcm(w) && w->nChannels <= 2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The output must equal the type GetMediaType builds from the current config_, so a type made
  // under other settings is refused.
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    if (CheckInputType(in) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    CMediaType mine;
    GetMediaType(0, &mine);
    return *out == mine ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const MpegAudioConfig& c = config_;
    MPEG1WAVEFORMAT f{};
    f.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    f.wfx.nChannels = static_cast<WORD>(c.mode == MpegChannelMode::Mono ? 1 : 2);
    f.wfx.nSamplesPerSec = static_cast<DWORD>(c.sampleRate);
    // Kilobits to bytes per second: 192 * 125 = 24000.
    f.wfx.nAvgBytesPerSec = static_cast<DWORD>(c.bitrateKbps) * 125;
    const int samples = c.layer == 1 ? 384 : 1152;
    // The frame length without padding, rounded down. Layer 2 at 192 kbit/s and 44100 Hz gives
    // 1152 / 8 * 192 * 1000 / 44100 = 626.
    f.wfx.nBlockAlign = static_cast<WORD>(std::max(1, samples / 8 * c.bitrateKbps * 1000 / c.sampleRate));
    f.wfx.wBitsPerSample = 0;
    f.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
    f.fwHeadLayer = c.layer == 1 ? ACM_MPEG_LAYER1 : ACM_MPEG_LAYER2;
    f.dwHeadBitrate = static_cast<DWORD>(c.bitrateKbps) * 1000;
    // Indexed by the value of MpegChannelMode, so the order here has to follow that enumeration.
    const WORD modes[] = {ACM_MPEG_STEREO, ACM_MPEG_JOINTSTEREO, ACM_MPEG_DUALCHANNEL, ACM_MPEG_SINGLECHANNEL};
    f.fwHeadMode = modes[static_cast<int>(c.mode)];
    // The format record counts emphasis from one: the configuration's 0, 1 and 3 become 1, 2 and
    // 4.
    f.wHeadEmphasis = static_cast<WORD>(c.emphasis == 0 ? 1 : c.emphasis == 1 ? 2 : 4);
    f.fwHeadFlags = ACM_MPEG_ID_MPEG1 | (c.privateBit ? ACM_MPEG_PRIVATEBIT : 0) | (c.copyright ? ACM_MPEG_COPYRIGHT : 0) |
                    (c.original ? ACM_MPEG_ORIGINALHOME : 0) | (c.errorProtection ? ACM_MPEG_PROTECTIONBIT : 0);
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_MPEG1AudioPayload);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->SetVariableSize();
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&f), sizeof(f))) return E_OUTOFMEMORY;
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    if (!m_pInput->IsConnected()) return E_UNEXPECTED;
    props->cBuffers = std::max<LONG>(props->cBuffers, 4);
    // Asks for half a second of output but at least 16384 bytes. At 192 kbit/s half a second is
    // 12000, so the floor applies. It is well above the largest frame FrameBytes can report, 1729
    // bytes for padded Layer 2 at 384 kbit/s and 32000 Hz.
    props->cbBuffer = std::max<LONG>(props->cbBuffer, std::max(16384, config_.bitrateKbps * 125 / 2));
    props->cbAlign = std::max<LONG>(props->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
  }

  // Builds the chain for one run: the input format is copied into in_, and the resampler converts
  // it to 16-bit interleaved samples at the configured rate with the encoder's channel count.
  HRESULT StartStreaming() override {
    swr_free(&swr_);
    encoder_ = CreateMpegAudioEncoder(config_);
    if (!encoder_) return E_FAIL;
    const WAVEFORMATEX* in = WaveFormatOf(&m_pInput->CurrentMediaType());
    if (!in) return E_UNEXPECTED;
    in_ = *in;
    AVChannelLayout li{}, lo{};
    av_channel_layout_default(&li, in_.nChannels);
    av_channel_layout_default(&lo, encoder_->Channels());
    int rc = swr_alloc_set_opts2(&swr_, &lo, AV_SAMPLE_FMT_S16, config_.sampleRate, &li,
                                 in_.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16,
                                 static_cast<int>(in_.nSamplesPerSec), 0, nullptr);
    av_channel_layout_uninit(&li);
    av_channel_layout_uninit(&lo);
    if (rc < 0 || swr_init(swr_) < 0) {
      swr_free(&swr_);
      return E_FAIL;
    }
    // Each run counts frames from zero and takes its base time from its own samples, so nothing of
    // an earlier run may remain here.
    framesOut_ = 0;
    pending_.clear();
    haveBase_ = false;
    base_ = 0;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    encoder_.reset();
    swr_free(&swr_);
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) override {
    CAutoLock lock(&m_csReceive);
    HRESULT hr = m_pInput->CheckStreaming();
    if (hr != S_OK) return hr;
    if (!encoder_) return E_UNEXPECTED;
    REFERENCE_TIME start = 0, stop = 0;
    // Only the first sample that carries a time sets the base. Later input times are not read,
    // since output times follow from the number of frames sent.
    if (!haveBase_ && SUCCEEDED(sample->GetTime(&start, &stop))) {
      base_ = start;
      haveBase_ = true;
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::vector<uint8_t> out;
    // The length is divided by the block size to get sample frames, so bytes short of a whole one
    // at the end of a buffer are left out.
    if (!Feed(data, sample->GetActualDataLength() / in_.nBlockAlign, &out)) return E_FAIL;
    return DeliverBytes(out);
  }

  HRESULT EndOfStream() override {
    {
      // Held only for the draining, and released before the end of stream is passed on.
      CAutoLock lock(&m_csReceive);
      if (encoder_) {
        std::vector<uint8_t> out;
        // The order matters: Feed without data pushes the resampler's held samples into the
        // encoder, and only then may Finish close the encoder's stream.
        if (Feed(nullptr, 0, &out) && encoder_->Finish(&out)) DeliverBytes(out);
      }
    }
    return CTransformFilter::EndOfStream();
  }

 private:
  // Resamples one buffer and appends the encoded bytes to `out`. Null data with zero frames makes
  // swr_convert give up the samples it still holds.
  bool Feed(const BYTE* data, int frames, std::vector<uint8_t>* out) {
    const int ch = encoder_->Channels();
    // An upper bound on the samples per channel this call can yield, counting those the resampler
    // has buffered. The real number comes back in `got`.
    int room = swr_get_out_samples(swr_, frames);
    if (room < 0) return false;
    // The extra `ch` values keep the vector from being empty when `room` is 0, so its data pointer
    // can still be handed on.
    pcm_.resize(static_cast<size_t>(room) * ch + ch);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pcm_.data());
    const uint8_t* src = data;
    int got = swr_convert(swr_, &dst, room, data ? &src : nullptr, frames);
    if (got < 0) return false;
    return encoder_->Encode(pcm_.data(), static_cast<size_t>(got), out);
  }

  // Bytes of the frame whose header starts at `h`, or 0 when it is no header.
  static size_t FrameBytes(const uint8_t* h) {
    static const int kRates[3] = {44100, 48000, 32000};
    static const int kL1[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
    static const int kL2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    // Eleven sync bits and the two version bits must be set, except that the lower version bit
    // alone tells MPEG-1 here; the mask takes the top five bits of the second byte.
    if (h[0] != 0xFF || (h[1] & 0xF8) != 0xF8) return 0;
    // The layer field counts down: binary 11 is Layer 1 and 10 is Layer 2.
    const int layer = 4 - ((h[1] >> 1) & 3), rateIndex = (h[2] >> 2) & 3, bitrateIndex = h[2] >> 4;
    if (rateIndex == 3 || (layer != 1 && layer != 2)) return 0;
    const int kbps = (layer == 1 ? kL1 : kL2)[bitrateIndex], padding = (h[2] >> 1) & 1;
    // Bitrate indexes 0 and 15 name no fixed rate, so no length can be worked out from them.
    if (!kbps) return 0;
    // Layer 1 counts in slots of four bytes, so the division is rounded before multiplying: 384
    // kbit/s at 44100 Hz gives 104 slots, 416 bytes, or 420 with padding.
    if (layer == 1) return static_cast<size_t>((12 * kbps * 1000 / kRates[rateIndex] + padding) * 4);
    // Header bytes FF FD A0 mean Layer 2, 192 kbit/s, 44100 Hz: 144 * 192000 / 44100 = 626 bytes.
    // With the padding bit, FF FD A2, it is 627.
    return static_cast<size_t>(144 * kbps * 1000 / kRates[rateIndex] + padding);
  }

  // One frame to a sample, stamped with its own time: a multiplexer takes each
  // sample as one access unit.
  HRESULT DeliverBytes(const std::vector<uint8_t>& bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    const long long perFrame = encoder_->Config().layer == 1 ? 384 : 1152;
    const long long rate = encoder_->Config().sampleRate;
    size_t at = 0;
    // FrameBytes reads the start of a four-byte header, so fewer than four bytes wait for the next
    // call.
    while (pending_.size() - at >= 4) {
      if (FrameBytes(&pending_[at]) == 0) {  // not on a header: find the next one
        ++at;
        continue;
      }
      IMediaSample* s = nullptr;
      HRESULT hr = m_pOutput->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
      if (FAILED(hr)) return hr;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      size_t used = 0;
      long long frames = 0;
      while (pending_.size() - at - used >= 4) {
        size_t n = FrameBytes(&pending_[at + used]);
        // A frame whose end has not arrived yet stops here with nothing taken. Its bytes stay in
        // pending_ until a later call completes them.
        if (n == 0 || pending_.size() - at - used < n || used + n > static_cast<size_t>(s->GetSize())) break;
        used += n;
        ++frames;
        break;
      }
      // No whole frame was found, so the buffer goes back to its allocator unsent.
      if (frames == 0) {
        s->Release();
        break;
      }
      std::memcpy(p, &pending_[at], used);
      s->SetActualDataLength(static_cast<LONG>(used));
      // Both times come from the total frame count rather than from adding up rounded durations,
      // so rounding never builds up. With 1152 samples at 44100 Hz the frames start at 0, 261224
      // and 522448 units past the base.
      REFERENCE_TIME t0 = base_ + static_cast<REFERENCE_TIME>(framesOut_ * perFrame * UNITS / rate);
      REFERENCE_TIME t1 = base_ + static_cast<REFERENCE_TIME>((framesOut_ + frames) * perFrame * UNITS / rate);
      s->SetTime(&t0, &t1);
      s->SetSyncPoint(TRUE);
      hr = m_pOutput->Deliver(s);
      s->Release();
      if (FAILED(hr)) return hr;
      at += used;
      framesOut_ += frames;
    }
    // Removes what was sent or skipped and keeps the unfinished tail at the front.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return S_OK;
  }

  MpegAudioConfig config_;
  std::unique_ptr<MpegAudioEncoder> encoder_;
  SwrContext* swr_ = nullptr;
  WAVEFORMATEX in_{};
  std::vector<int16_t> pcm_;
  long long framesOut_ = 0;
  std::vector<uint8_t> pending_;  // encoded bytes short of a whole frame
  bool haveBase_ = false;
  REFERENCE_TIME base_ = 0;
};

}  // namespace

HRESULT CreateMpegAudioEncoderFilter(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilter<CMpegAudioFilter>(outer, riid, ppv);
}

}  // namespace outside
