/*
 * Converts audio through an ACM stream that CompleteConnect opens once both pins have a format,
 * asking the upstream side to reconnect when the codec needs another PCM format. Receive works one
 * sample behind: it converts the sample held from the call before and stores the new one, and
 * EndOfStream converts the last with the end flag. Converted bytes pass from ConvertBuffer through
 * the batch to DeliverBytes. Without an open stream, samples take the base class's path and
 * Transform copies them. CloseStream undoes a connection, while StartStreaming resets only what
 * belongs to one run.
 */
#include "sonovert_filter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <filters/filter_pins.h>
#include <filters/video_types.h>

namespace {

// The output pin accepts a type by the same test as the input: the type of the format block alone
// decides.
HRESULT OutputTypeCheck(CTransformFilter* filter, const CMediaType* pmt) { return filter->CheckInputType(pmt); }

// The result points into the media type itself, so it must not be used once that type is changed
// or destroyed. Null means the block is missing, too short or of another kind.
const WAVEFORMATEX* WaveFormatOf(const CMediaType& mt) {
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

// A zeroed format record of the driver's largest size, with `tag`.
std::vector<BYTE> FormatBuffer(HACMDRIVER had, WORD tag) {
  // Stays 0 if the query fails; the maximum below then still leaves room for a bare WAVEFORMATEX.
  DWORD size = 0;
  acmMetrics(reinterpret_cast<HACMOBJ>(had), ACM_METRIC_MAX_SIZE_FORMAT, &size);
  size = std::max<DWORD>(size, sizeof(WAVEFORMATEX));
  std::vector<BYTE> buffer(size, 0);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  wfx->wFormatTag = tag;
  // cbSize counts only the bytes behind the 18 of the basic record: a largest size of 50 gives 32.
  wfx->cbSize = static_cast<WORD>(size - sizeof(WAVEFORMATEX));
  return buffer;
}

// Passed as the instance value through the driver enumeration and on into the format enumeration,
// so the inner callback can leave its result for the outer one. A null `found` means no match so
// far.
struct DriverSearch {
  WORD tag = 0;
  HACMDRIVERID found = nullptr;
};

struct SourceSearch {
  std::vector<WAVEFORMATEX> formats;
};

// The bound keeps a codec that never reports an empty conversion from holding up the end of the
// stream forever.
constexpr int kDrainLimit = 1024;  // conversions that still give bytes after the end

}  // namespace

CUnknown* CSonovertFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  return new (std::nothrow) CSonovertFilter(pUnk, phr);
}

CSonovertFilter::CSonovertFilter(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter(nullptr, pUnk, CLSID_SonovertFilter) {
  if (CFilterOutPin* out = CreateFilterPin<CFilterOutPin>(this, phr, &OutputTypeCheck)) m_pOutput = out;
  if (CFilterInPin* in = CreateFilterPin<CFilterInPin>(this, phr)) m_pInput = in;
}

CSonovertFilter::~CSonovertFilter() { CloseStream(); }

STDMETHODIMP CSonovertFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_ISonovertConfig) return GetInterface(static_cast<ISonovertConfig*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Keeps the pointer, not a copy: the caller's record has to stay alive for as long as the output
// pin may be asked for its type. With null, GetMediaType offers nothing.
STDMETHODIMP CSonovertFilter::SetOutputFormat(tWAVEFORMATEX* format) {
  m_pOutputFormat = format;
  return S_OK;
}

// No codec is looked up here. A format that nothing can convert is refused later, in
// CompleteConnect.
HRESULT CSonovertFilter::CheckInputType(const CMediaType* mtIn) {
  return mtIn->formattype == FORMAT_WaveFormatEx ? S_OK : S_FALSE;
}

HRESULT CSonovertFilter::CheckTransform(const CMediaType* mtIn, const CMediaType*) {
  HRESULT hr = CheckInputType(mtIn);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CSonovertFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!m_pOutputFormat || iPosition != 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->SetType(&MEDIATYPE_Audio);
  pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
  pMediaType->SetFormatType(&FORMAT_WaveFormatEx);
  // The codec's own fields lie directly behind the basic record and have to travel with it: an MP3
  // format with a cbSize of 12 takes 18 + 12 = 30 bytes.
  const ULONG bytes = sizeof(WAVEFORMATEX) + m_pOutputFormat->cbSize;
  if (!pMediaType->SetFormat(reinterpret_cast<BYTE*>(m_pOutputFormat), bytes)) return E_OUTOFMEMORY;
  return S_OK;
}

// cbSize and the extra bytes behind the record are not compared.
bool CSonovertFilter::IsSameFormat(const WAVEFORMATEX* a, const WAVEFORMATEX* b) {
  // The tag counts too: 8-bit PCM is not A-law although every number matches.
  return a->wFormatTag == b->wFormatTag && a->nAvgBytesPerSec == b->nAvgBytesPerSec &&
         a->nBlockAlign == b->nBlockAlign && a->nChannels == b->nChannels && a->nSamplesPerSec == b->nSamplesPerSec &&
         a->wBitsPerSample == b->wBitsPerSample;
}

BOOL CALLBACK CSonovertFilter::FormatTagEnumCallback(HACMDRIVERID hadid, LPACMFORMATDETAILS pafd, DWORD_PTR instance,
                                                     DWORD) {
  auto* search = reinterpret_cast<DriverSearch*>(instance);
  // TRUE asks for the next format and FALSE ends the enumeration, so the first format with the tag
  // settles it.
  if (pafd->dwFormatTag != search->tag) return TRUE;
  search->found = hadid;
  return FALSE;
}

BOOL CALLBACK CSonovertFilter::DriverEnumCallback(HACMDRIVERID hadid, DWORD_PTR instance, DWORD) {
  auto* search = reinterpret_cast<DriverSearch*>(instance);
  HACMDRIVER had = nullptr;
  if (acmDriverOpen(&had, hadid, 0) != MMSYSERR_NOERROR) return FALSE;
  std::vector<BYTE> buffer = FormatBuffer(had, search->tag);
  ACMFORMATDETAILS details{};
  details.cbStruct = sizeof(details);
  details.dwFormatTag = search->tag;
  details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  details.cbwfx = static_cast<DWORD>(buffer.size());
  // Flags of 0 put no filter on the enumeration, so formats with other tags arrive too and the
  // callback has to compare the tag itself.
  const MMRESULT rc = acmFormatEnum(had, &details, FormatTagEnumCallback, instance, 0);
  acmDriverClose(had, 0);
  // A FALSE here also ends the search over drivers, so the first driver that has the tag is taken.
  return !search->found && rc == MMSYSERR_NOERROR;
}

// Returns an identifier, not an open handle; the caller opens it. Null stands both for a failed
// enumeration and for a tag that no driver reported.
HACMDRIVERID CSonovertFilter::FindDriverForTag(WORD tag) {
  DriverSearch search;
  search.tag = tag;
  if (acmDriverEnum(DriverEnumCallback, reinterpret_cast<DWORD_PTR>(&search), 0) != MMSYSERR_NOERROR) return nullptr;
  return search.found;
}

BOOL CALLBACK CSonovertFilter::CollectFormatsCallback(HACMDRIVERID, LPACMFORMATDETAILS pafd, DWORD_PTR instance,
                                                      DWORD) {
  if (pafd->pwfx && pafd->pwfx->wFormatTag == WAVE_FORMAT_PCM) {
    // A copy is needed because the record belongs to the enumeration and is filled again for the
    // next format.
    WAVEFORMATEX copy{};
    std::memcpy(&copy, pafd->pwfx, std::min<DWORD>(pafd->cbwfx, sizeof(copy)));
    // Only the basic record was copied, so it must not announce extra bytes behind it.
    copy.cbSize = 0;
    reinterpret_cast<SourceSearch*>(instance)->formats.push_back(copy);
  }
  return TRUE;
}

// Lists the driver's PCM formats first, then tries them in that order by really opening a stream
// to `output`. Being listed does not prove that a format can be converted to this particular
// output.
WAVEFORMATEX* CSonovertFilter::FindSourceFormat(HACMDRIVERID driver, WAVEFORMATEX* output) {
  HACMDRIVER had = nullptr;
  if (acmDriverOpen(&had, driver, 0) != MMSYSERR_NOERROR) return nullptr;
  std::vector<BYTE> buffer = FormatBuffer(had, WAVE_FORMAT_PCM);
  ACMFORMATDETAILS details{};
  details.cbStruct = sizeof(details);
  details.dwFormatTag = WAVE_FORMAT_PCM;
  details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  details.cbwfx = static_cast<DWORD>(buffer.size());
  SourceSearch search;
  acmFormatEnum(had, &details, CollectFormatsCallback, reinterpret_cast<DWORD_PTR>(&search), 0);
  WAVEFORMATEX* result = nullptr;
  for (WAVEFORMATEX& f : search.formats) {
    // Rate and channels have to equal the output's, so the candidates left differ only in their
    // sample size.
    if (f.nChannels != output->nChannels || f.nSamplesPerSec != output->nSamplesPerSec) continue;
    HACMSTREAM has = nullptr;
    // The non-real-time flag drops the demand that the codec keep up with playback. A driver that
    // refuses the flag gets a second try without it.
    if (acmStreamOpen(&has, had, &f, output, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR &&
        acmStreamOpen(&has, had, &f, output, nullptr, 0, 0, 0) != MMSYSERR_NOERROR)
      continue;
    // This stream was only a probe; CompleteConnect opens the one that is used.
    acmStreamClose(has, 0);
    // Allocated as bytes because CloseStream frees m_pSourceFormat as a byte array.
    result = reinterpret_cast<WAVEFORMATEX*>(new (std::nothrow) BYTE[sizeof(WAVEFORMATEX)]);
    if (result) std::memcpy(result, &f, sizeof(WAVEFORMATEX));
    break;
  }
  acmDriverClose(had, 0);
  return result;
}

// Goes from the inside out: the header needs the open stream to be unprepared, and the stream has
// to go before its driver. A close that fails is reported, but the rest is still torn down.
// Everything freed is set to null, so calling this twice, or after a half-finished
// CompleteConnect, does no harm.
HRESULT CSonovertFilter::CloseStream() {
  HRESULT hr = S_OK;
  if (m_pStreamHeader) {
    if (m_hStream && (m_pStreamHeader->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED))
      acmStreamUnprepareHeader(m_hStream, m_pStreamHeader, 0);
    delete m_pStreamHeader;
    m_pStreamHeader = nullptr;
  }
  if (m_hStream && acmStreamClose(m_hStream, 0) != MMSYSERR_NOERROR) hr = E_UNEXPECTED;
  m_hStream = nullptr;
  if (m_hDriver && acmDriverClose(m_hDriver, 0) != MMSYSERR_NOERROR) hr = E_UNEXPECTED;
  m_hDriver = nullptr;
  delete[] reinterpret_cast<BYTE*>(m_pSourceFormat);
  m_pSourceFormat = nullptr;
  m_bPassThrough = false;
  m_Unused.clear();
  m_bHolding = false;
  m_Held.Release();
  return hr;
}

// The direction does not matter, since the stream depends on the formats of both pins.
HRESULT CSonovertFilter::BreakConnect(PIN_DIRECTION) { return CloseStream(); }

HRESULT CSonovertFilter::CompleteConnect(PIN_DIRECTION, IPin*) {
  // Connecting the input alone settles nothing; the codec is chosen once the output format is
  // known. When the input is reconnected while the output stays connected, the work below runs
  // again.
  if (!m_pOutput->IsConnected()) return S_OK;
  if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  const WAVEFORMATEX* in = WaveFormatOf(m_pInput->CurrentMediaType());
  const WAVEFORMATEX* outConst = WaveFormatOf(m_pOutput->CurrentMediaType());
  if (!in || !outConst) return E_UNEXPECTED;
  WAVEFORMATEX* out = const_cast<WAVEFORMATEX*>(outConst);
  CloseStream();  // a second completion starts from nothing

  if (IsSameFormat(in, out)) {
    // m_hStream stays null, which is what makes Receive choose the base class's path and thereby
    // Transform.
    m_bPassThrough = true;
    return S_OK;
  }
  HACMDRIVERID driver = FindDriverForTag(out->wFormatTag);
  if (!driver) return E_UNEXPECTED;
  const bool pcmOutput = out->wFormatTag == WAVE_FORMAT_PCM;
  WAVEFORMATEX* source = nullptr;
  if (pcmOutput) {
    source = reinterpret_cast<WAVEFORMATEX*>(new (std::nothrow) BYTE[sizeof(WAVEFORMATEX)]);
    if (!source) return E_OUTOFMEMORY;
    std::memcpy(source, in, sizeof(WAVEFORMATEX));
    source->cbSize = 0;
  } else {
    // For an encoder the input's format is not decisive: the codec names the PCM format it takes,
    // and the source is asked to follow further down.
    source = FindSourceFormat(driver, out);
    if (!source) return E_UNEXPECTED;
  }
  // Handed to the member before anything else can fail, so that CloseStream frees it on the error
  // paths below.
  m_pSourceFormat = source;
  if (acmDriverOpen(&m_hDriver, driver, 0) != MMSYSERR_NOERROR) {
    m_hDriver = nullptr;
    CloseStream();
    return E_UNEXPECTED;
  }
  // The driver found by the PCM tag need not understand the input's format. A null handle lets ACM
  // look for a driver that converts this pair.
  HACMDRIVER streamDriver = pcmOutput ? nullptr : m_hDriver;
  if (acmStreamOpen(&m_hStream, streamDriver, source, out, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) !=
          MMSYSERR_NOERROR &&
      acmStreamOpen(&m_hStream, streamDriver, source, out, nullptr, 0, 0, 0) != MMSYSERR_NOERROR) {
    m_hStream = nullptr;
    CloseStream();
    return E_UNEXPECTED;
  }
  m_cbDestination = 0;
  // One second of source is the working unit: 16-bit stereo at 44100 Hz gives 176400 bytes. It
  // limits a single conversion and sizes the output buffer and the two sample buffers.
  m_cbSourcePerSecond = source->nAvgBytesPerSec;
  m_bStartPending = true;

  // Not taken for PCM output, where the source is a copy of the input format. Otherwise it ends by
  // itself: once the input comes back with the wanted format, both records agree.
  if (!IsSameFormat(source, in)) {
    // The upstream filter has to deliver the format the codec takes.
    CMediaType wanted = m_pInput->CurrentMediaType();
    if (!wanted.SetFormat(reinterpret_cast<BYTE*>(source), sizeof(WAVEFORMATEX))) return E_OUTOFMEMORY;
    // Both types are copied before the first reconnect, because breaking a pin runs CloseStream,
    // which frees `source`, and the pin's current type may change.
    CMediaType outputType = m_pOutput->CurrentMediaType();
    HRESULT hr = ReconnectPin(m_pInput, &wanted);
    if (FAILED(hr)) return hr;
    if (IPin* upstream = m_pInput->GetConnected()) {
      hr = ReconnectPin(upstream, &wanted);
      if (FAILED(hr)) return hr;
    }
    hr = ReconnectPin(m_pOutput, &outputType);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CSonovertFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  ALLOCATOR_PROPERTIES inputProps{};
  const HRESULT inputResult = GetInputAllocatorProperties(this, &inputProps);
  if (m_hStream) {
    DWORD bytes = 0;
    // Asks how much output one second of source can give. ConvertBuffer relies on this by never
    // passing more than that to one conversion.
    if (acmStreamSize(m_hStream, m_cbSourcePerSecond, &bytes, ACM_STREAMSIZEF_SOURCE) != MMSYSERR_NOERROR || !bytes)
      return E_UNEXPECTED;
    m_cbDestination = bytes;
  } else {
    if (FAILED(inputResult)) return inputResult;
    // Without a codec the output buffer matches the input's, so Transform can copy a full sample;
    // at least one byte keeps the request valid.
    m_cbDestination = static_cast<DWORD>(std::max<LONG>(inputProps.cbBuffer, 1));
  }
  if (FAILED(inputResult)) return inputResult;
  HRESULT hr = RequestOneBuffer(pAlloc, pProp, static_cast<LONG>(m_cbDestination));
  if (FAILED(hr)) return hr;
  // Room for the nine pieces of a batch, with one buffer to spare, if no piece is longer than the
  // output buffer. Longer pieces make the block grow.
  m_cbBatch = 10 * m_cbDestination;
  if (!m_Batch.Allocate(m_cbBatch) || !m_Held.Allocate(m_cbSourcePerSecond) || !m_Spare.Allocate(m_cbSourcePerSecond))
    return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CSonovertFilter::StartStreaming() {
  // Every run is a clip of its own: nothing held, left over or batched from
  // the last one, and the codec starts afresh.
  m_bHolding = false;
  m_Held.Release();
  m_Spare.Release();
  m_Unused.clear();
  m_bStartPending = true;
  // The batch gave up its block when it was copied out in the last run. A new one is what turns
  // batching on again, since ConvertAndDeliver batches only while there is a block.
  if (m_hStream && m_cbBatch && !m_Batch.Allocate(m_cbBatch)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT CSonovertFilter::ConvertBuffer(const BYTE* source, DWORD length, bool end, std::vector<BYTE>* converted) {
  if (!m_hStream) return E_UNEXPECTED;
  if (!m_pStreamHeader) {
    m_pStreamHeader = new (std::nothrow) ACMSTREAMHEADER;
    if (!m_pStreamHeader) return E_OUTOFMEMORY;
    // Zeroed at once, because CloseStream reads the status field even if no conversion ever took
    // place.
    std::memset(m_pStreamHeader, 0, sizeof(*m_pStreamHeader));
  }
  if (m_Scratch.size() < std::max<DWORD>(m_cbDestination, 1)) m_Scratch.resize(std::max<DWORD>(m_cbDestination, 1));
  // New bytes go behind the leftovers, so a block split across two samples is whole again.
  if (length) m_Unused.insert(m_Unused.end(), source, source + length);

  // One conversion takes at most a second of source, as the destination was sized for.
  const DWORD chunkLimit = std::max<DWORD>(m_cbSourcePerSecond, 1);
  size_t at = 0;
  BYTE dummy = 0;
  // Runs one conversion and tells three outcomes apart: failure, S_OK with bytes appended, and
  // S_FALSE when the codec took the call but gave nothing. The header is prepared anew each time
  // because the source address and length change from call to call.
  auto convertOnce = [&](BYTE* src, DWORD n, DWORD flags, DWORD* used) -> HRESULT {
    ACMSTREAMHEADER& h = *m_pStreamHeader;
    std::memset(&h, 0, sizeof(h));
    h.cbStruct = sizeof(h);
    // An empty source still gets a real address, as the calls that end or drain the stream carry
    // no bytes.
    h.pbSrc = n ? src : &dummy;
    h.cbSrcLength = n;
    h.pbDst = m_Scratch.data();
    h.cbDstLength = static_cast<DWORD>(m_Scratch.size());
    if (acmStreamPrepareHeader(m_hStream, &h, 0) != MMSYSERR_NOERROR) return E_FAIL;
    const MMRESULT rc = acmStreamConvert(m_hStream, &h, flags);
    *used = h.cbSrcLengthUsed;
    if (rc == MMSYSERR_NOERROR && h.cbDstLengthUsed)
      converted->insert(converted->end(), m_Scratch.data(), m_Scratch.data() + h.cbDstLengthUsed);
    const DWORD produced = h.cbDstLengthUsed;
    acmStreamUnprepareHeader(m_hStream, &h, 0);
    if (rc != MMSYSERR_NOERROR) return E_FAIL;
    return produced ? S_OK : S_FALSE;
  };

  bool endSent = false;
  for (;;) {
    const DWORD left = static_cast<DWORD>(m_Unused.size() - at);
    // With a limit of 176400 and 400000 bytes waiting, and a codec that uses all it gets, the
    // passes take 176400, 176400 and 47200; `last` is true for the third alone.
    const DWORD n = std::min(left, chunkLimit);
    const bool last = n == left;
    // With `end` set, an empty call still has to be made, or the codec would never see the end
    // flag.
    if (n == 0 && !end) break;
    DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    if (m_bStartPending) flags |= ACM_STREAMCONVERTF_START;
    if (end && last) flags |= ACM_STREAMCONVERTF_END;
    DWORD used = 0;
    HRESULT hr = convertOnce(m_Unused.data() + at, n, flags, &used);
    if (FAILED(hr)) return hr;
    // Cleared only after success, so a failed first conversion leaves the start flag to be sent
    // again.
    m_bStartPending = false;
    // Capped so that a codec reporting more than it was given cannot move `at` past the end of the
    // vector.
    at += std::min(used, n);
    if (end && last) {
      endSent = true;
      break;
    }
    if (used == 0) break;  // short of a whole block: kept for the next call
  }
  m_Unused.erase(m_Unused.begin(), m_Unused.begin() + static_cast<std::ptrdiff_t>(at));
  if (endSent) {
    // What did not fit the destination comes out of further conversions.
    for (int i = 0; i < kDrainLimit; ++i) {
      DWORD used = 0;
      HRESULT hr = convertOnce(nullptr, 0, ACM_STREAMCONVERTF_BLOCKALIGN, &used);
      if (FAILED(hr)) return hr;
      if (hr == S_FALSE) break;
    }
    m_Unused.clear();  // a part of one block cannot be converted
    // Also tells EndOfStream that the codec has nothing left to finish.
    m_bStartPending = true;
  }
  return S_OK;
}

// Cuts the bytes to the size of the output buffer, taking a fresh sample for each piece. An empty
// vector delivers nothing and succeeds.
HRESULT CSonovertFilter::DeliverBytes(const std::vector<BYTE>& bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
  size_t at = 0;
  while (at < bytes.size()) {
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    out->GetPointer(&p);
    const size_t n = std::min<size_t>(bytes.size() - at, static_cast<size_t>(std::max<LONG>(out->GetSize(), 0)));
    if (n == 0 || !p) {
      out->Release();
      return E_UNEXPECTED;
    }
    std::memcpy(p, bytes.data() + at, n);
    out->SetActualDataLength(static_cast<LONG>(n));
    // Pieces of one delivery share its time span in proportion.
    REFERENCE_TIME s = start + static_cast<REFERENCE_TIME>((stop - start) * static_cast<double>(at) / bytes.size());
    // A piece ends where the next begins, because both come from the same formula. For 250 bytes
    // over 1000000 units and a buffer of 100, the pieces end at 400000, 800000 and 1000000.
    REFERENCE_TIME e = start + static_cast<REFERENCE_TIME>((stop - start) * static_cast<double>(at + n) / bytes.size());
    out->SetTime(&s, &e);
    out->SetSyncPoint(TRUE);
    hr = m_pOutput->Deliver(out);
    out->Release();
    m_bSampleSkipped = FALSE;
    // S_FALSE counts as a stop too: it is how a downstream pin says that it wants no more data.
    if (hr != S_OK) return hr;
    at += n;
  }
  return S_OK;
}

HRESULT CSonovertFilter::ConvertAndDeliver(const BYTE* source, DWORD length, bool end, REFERENCE_TIME start,
                                           REFERENCE_TIME stop) {
  std::vector<BYTE> converted;
  HRESULT hr = ConvertBuffer(source, length, end, &converted);
  if (FAILED(hr)) return hr;
  if (m_Batch.HasBlock()) {
    // The first nine pieces after each start go out together.
    const bool notFull = m_Batch.Append(converted.data(), static_cast<DWORD>(converted.size()));
    if (m_Batch.Failed()) return E_OUTOFMEMORY;
    // While the batch fills, nothing goes out. The ninth piece or the end of the stream flushes
    // it, so a clip with only three pieces is still delivered.
    if (notFull && !end) {
      converted.clear();
    } else {
      // The batch already contains the current piece, so its contents replace `converted` rather
      // than follow it. CopyOut drops the block, and later pieces go straight through.
      converted.resize(m_Batch.GetUsed());
      if (!m_Batch.CopyOut(converted.data(), static_cast<DWORD>(converted.size()))) return E_UNEXPECTED;
    }
  }
  // The same steps the base class takes when Transform returns S_FALSE: the sample counts as
  // skipped, and the quality event is sent once, not for each sample.
  if (converted.empty()) {
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    return S_OK;
  }
  return DeliverBytes(converted, start, stop);
}

HRESULT CSonovertFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  // Pass-through: each sample's bytes and its own times.
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(pIn->GetPointer(&src)) || FAILED(pOut->GetPointer(&dst))) return E_FAIL;
  const LONG length = std::clamp<LONG>(pIn->GetActualDataLength(), 0, pOut->GetSize());
  // S_FALSE makes the base class drop the output sample without treating it as an error.
  if (length == 0) return S_FALSE;
  std::memcpy(dst, src, length);
  CopySampleProperties(pIn, pOut);
  pOut->SetActualDataLength(length);
  return S_OK;
}

// For samples A, B and C, the first call only stores A, the second converts A and the third
// converts B. C waits for EndOfStream, the first moment at which it is known to be the last.
HRESULT CSonovertFilter::Receive(IMediaSample* pSample) {
  if (!m_hStream) return CTransformFilter::Receive(pSample);
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data))) return E_FAIL;
  const DWORD length = static_cast<DWORD>(std::max<LONG>(pSample->GetActualDataLength(), 0));
  // Fallback for a sample without times: it is placed, with no length, at the end of the one
  // before.
  REFERENCE_TIME start = m_rtHeldStop, stop = m_rtHeldStop;
  const HRESULT timeResult = pSample->GetTime(&start, &stop);
  if (timeResult == VFW_S_NO_STOP_TIME) stop = start;

  HRESULT hr = S_OK;
  if (m_bHolding) {
    BYTE* held = m_Held.Lock();
    // Has to happen before the new sample takes the held one's place. The end flag is false
    // because a further sample has just arrived.
    hr = ConvertAndDeliver(held, m_Held.GetUsed(), false, m_rtHeldStart, m_rtHeldStop);
    m_Held.Unlock();
  }
  m_Spare.Release();
  m_Spare.Append(data, length);
  if (m_Spare.Failed() || !m_Held.CopyFrom(m_Spare)) return E_OUTOFMEMORY;
  m_rtHeldStart = start;
  m_rtHeldStop = stop;
  m_bHolding = true;
  // A failed conversion is reported only after the new sample is stored.
  return hr;
}

HRESULT CSonovertFilter::EndOfStream() {
  // A started codec has to be finished even when no sample is held. If neither holds, no data came
  // since the start or the last end, and there is nothing to convert.
  if (m_hStream && (m_bHolding || !m_bStartPending)) {
    BYTE* held = m_bHolding ? m_Held.Lock() : nullptr;
    HRESULT hr = ConvertAndDeliver(held, m_bHolding ? m_Held.GetUsed() : 0, true, m_rtHeldStart, m_rtHeldStop);
    m_Held.Unlock();
    m_Held.Release();
    m_bHolding = false;
    if (FAILED(hr)) {
      // The graph learns of the failure through this event, and the end of stream is not passed
      // downstream in that case.
      NotifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
  }
  return CTransformFilter::EndOfStream();
}
