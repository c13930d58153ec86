/*
 * Pulls a container file through the upstream pin's IAsyncReader and pushes its streams out of one
 * output pin each. Connecting the input opens the file and creates the output pins; disconnecting
 * it stops the work and retires them. A single worker thread takes packets from the SplitCore,
 * copies each into a buffer of the matching pin and delivers it. A seek arrives on an output pin
 * but acts on the whole filter: it stops the worker with a flush, stores the new segment and
 * starts a fresh worker that reads it. The segment has its own lock, so positions can be asked for
 * while the worker runs.
 */
#include "filters/splitter.h"

#include "filters/media_types.h"

#include <chrono>
#include <cstring>
#include <string>

namespace dsys {
namespace {

bool IsSplittable(const GUID& s) {
  return s == MEDIASUBTYPE_Avi || s == MEDIASUBTYPE_WAVE || s == MEDIASUBTYPE_MPEG1System ||
         s == MEDIASUBTYPE_MPEG1Video || s == MEDIASUBTYPE_MPEG1Audio || s == MEDIASUBTYPE_QTMovie;
}

// The first pin of a kind has no number: n = 1 gives "Video", n = 2 gives "Video 2".
std::u16string PinName(const char16_t* base, int n) {
  std::u16string name = base;
  if (n > 1) {
    name += u' ';
    for (char c : std::to_string(n)) name += char16_t(c);
  }
  return name;
}

}  // namespace

// ---------------------------------------------------------------- reader
AsyncReaderSource::AsyncReaderSource(IAsyncReader* reader) : m_reader(reader) { m_reader->AddRef(); }
AsyncReaderSource::~AsyncReaderSource() { m_reader->Release(); }

// Gives -1 when the reader cannot tell its length; Read then skips the clipping.
std::int64_t AsyncReaderSource::Size() {
  LONGLONG total = 0, available = 0;
  return SUCCEEDED(m_reader->Length(&total, &available)) ? total : -1;
}

// Returns the number of bytes read, 0 at the end and -1 on failure. Requests are cut at the end of
// the file first: with a size of 1000, a read of 200 at position 900 asks for 100 and returns 100.
int AsyncReaderSource::Read(std::int64_t position, std::uint8_t* buffer, int length) {
  const std::int64_t size = Size();
  if (size >= 0) {
    if (position >= size) return 0;
    if (position + length > size) length = int(size - position);
  }
  if (length <= 0) return 0;
  const HRESULT hr = m_reader->SyncRead(position, length, buffer);
  if (FAILED(hr)) return -1;
  return length;
}

// ---------------------------------------------------------------- input pin
CSplitterInputPin::CSplitterInputPin(CSplitterFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin("Splitter input", filter, lock, phr, u"Input", PINDIR_INPUT), m_pSplitter(filter) {}

HRESULT CSplitterInputPin::CheckMediaType(const CMediaType* pmt) {
  // S_FALSE is a refusal too, since the base pin takes only S_OK as acceptance; test this result
  // with == S_OK and not with SUCCEEDED.
  return pmt && pmt->majortype == MEDIATYPE_Stream && IsSplittable(pmt->subtype) ? S_OK : S_FALSE;
}

// The splitter pulls its data, so a peer without IAsyncReader is turned down before the connection
// is made. The reference is only a probe and is released at once.
HRESULT CSplitterInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  IAsyncReader* reader = nullptr;
  if (FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader)))) return E_NOINTERFACE;
  reader->Release();
  return S_OK;
}

HRESULT CSplitterInputPin::CompleteConnect(IPin* pReceivePin) {
  IAsyncReader* reader = nullptr;
  HRESULT hr = pReceivePin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
  if (FAILED(hr)) return hr;
  // The file is opened here, so the output pins exist by the time the connection completes and a
  // graph builder can go on to connect them. AsyncReaderSource takes its own reference, which is
  // why the local one can be released right after.
  hr = m_pSplitter->OpenSource(reader);
  reader->Release();
  if (FAILED(hr)) return hr;
  return CBasePin::CompleteConnect(pReceivePin);
}

HRESULT CSplitterInputPin::BreakConnect() {
  // Closing comes first, so the worker is joined and no read is under way when the base class lets
  // go of the connection.
  m_pSplitter->CloseSource();
  return CBasePin::BreakConnect();
}

// ---------------------------------------------------------------- output pin
CSplitterOutputPin::CSplitterOutputPin(CSplitterFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                                       int stream, const CMediaType& type)
    : CBaseOutputPin("Splitter output", filter, lock, phr, name), m_pSplitter(filter), m_stream(stream),
      m_type(type) {}

STDMETHODIMP CSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // Seeking is offered on the output pins because renderers pass seek requests upstream from pin
  // to pin.
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSplitterOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt || pmt->majortype != m_type.majortype || pmt->subtype != m_type.subtype) return S_FALSE;
  // A null format type is let through, so a partial type that names only the major type and
  // subtype still matches.
  if (pmt->formattype != GUID_NULL && pmt->formattype != m_type.formattype) return S_FALSE;
  return S_OK;
}

HRESULT CSplitterOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_type;
  return S_OK;
}

// Sizes the buffers so that a packet of this stream fits, then checks what the allocator really
// granted. The peer's own wishes in pProps are raised where too small, not lowered.
HRESULT CSplitterOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  const StreamInfo* info = m_pSplitter->Info(m_stream);
  if (!info) return E_UNEXPECTED;
  LONG size = 0, count = 4;
  const AVCodecParameters* par = info->par;
  if (info->kind == StreamKind::Video) {
    // Raw RGB at 640x480 and 24 bits needs 640 * 3 * 480 = 921600 bytes.
    if (info->rawRgbBits) size = LONG(par->width) * (info->rawRgbBits / 8) * par->height;
    else size = std::max<LONG>(LONG(par->width) * par->height * 4 + 65536, 256 * 1024);
  } else {
    count = 16;
    // Bytes per sample frame; the lower bound of 1 covers codecs for which FFmpeg reports 0 bits.
    // For 16-bit stereo it is 4, so PCM at 44100 Hz gets 441 * 4 = 1764 bytes, a hundredth of a
    // second.
    const int align = std::max(1, av_get_bits_per_sample(par->codec_id) / 8 * par->ch_layout.nb_channels);
    size = info->pcm ? LONG(std::max(1, par->sample_rate / 100) * align) : 64 * 1024;
    size = std::max<LONG>(size, par->block_align);
  }
  ALLOCATOR_PROPERTIES want = *pProps, got{};
  want.cBuffers = std::max(want.cBuffers, count);
  want.cbBuffer = std::max(want.cbBuffer, size);
  if (want.cbAlign < 1) want.cbAlign = 1;
  const HRESULT hr = pAlloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed with less than was asked, so the granted values decide.
  return got.cbBuffer >= size && got.cBuffers >= 1 ? S_OK : E_FAIL;
}

// Turns a value in the pin's time format into 100 ns units. With a frame duration of 400000, frame
// 10 becomes 4000000. False means the conversion is impossible, as for frames when the duration is
// not known.
bool CSplitterOutputPin::ToMediaTime(LONGLONG value, LONGLONG* out) const {
  if (m_timeFormat == TIME_FORMAT_MEDIA_TIME) {
    *out = value;
    return true;
  }
  const StreamInfo* info = m_pSplitter->Info(m_stream);
  if (m_timeFormat == TIME_FORMAT_FRAME && info && info->frameDuration > 0) {
    *out = value * info->frameDuration;
    return true;
  }
  return false;
}

// The reverse of ToMediaTime, rounded to the nearest frame: 399999 with a frame duration of 400000
// gives 1, where plain division would give 0.
bool CSplitterOutputPin::FromMediaTime(LONGLONG value, LONGLONG* out) const {
  if (m_timeFormat == TIME_FORMAT_MEDIA_TIME) {
    *out = value;
    return true;
  }
  const StreamInfo* info = m_pSplitter->Info(m_stream);
  if (m_timeFormat == TIME_FORMAT_FRAME && info && info->frameDuration > 0) {
    *out = (value + info->frameDuration / 2) / info->frameDuration;
    return true;
  }
  return false;
}

STDMETHODIMP CSplitterOutputPin::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  *pCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                   AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  return S_OK;
}

STDMETHODIMP CSplitterOutputPin::CheckCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  DWORD mine = 0;
  GetCapabilities(&mine);
  const DWORD asked = *pCapabilities;
  *pCapabilities &= mine;
  // S_OK when everything asked for is supported, S_FALSE when part of it is and E_FAIL when none
  // is. Asking for nothing counts as S_OK.
  return *pCapabilities == asked ? S_OK : (*pCapabilities ? S_FALSE : E_FAIL);
}

STDMETHODIMP CSplitterOutputPin::IsFormatSupported(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  if (*pFormat == TIME_FORMAT_MEDIA_TIME) return S_OK;
  return *pFormat == TIME_FORMAT_FRAME && IsVideo() ? S_OK : S_FALSE;
}

STDMETHODIMP CSplitterOutputPin::QueryPreferredFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CSplitterOutputPin::GetTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = m_timeFormat;
  return S_OK;
}

STDMETHODIMP CSplitterOutputPin::IsUsingTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  return *pFormat == m_timeFormat ? S_OK : S_FALSE;
}

STDMETHODIMP CSplitterOutputPin::SetTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  const GUID format = *pFormat == GUID_NULL ? TIME_FORMAT_MEDIA_TIME : *pFormat;
  // Compared with S_OK because an unsupported format comes back as S_FALSE, which SUCCEEDED would
  // let through.
  if (IsFormatSupported(&format) != S_OK) return E_INVALIDARG;
  m_timeFormat = format;
  return S_OK;
}

STDMETHODIMP CSplitterOutputPin::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  return FromMediaTime(m_pSplitter->Duration(m_stream), pDuration) ? S_OK : E_FAIL;
}

STDMETHODIMP CSplitterOutputPin::GetStopPosition(LONGLONG* pStop) {
  if (!pStop) return E_POINTER;
  REFERENCE_TIME start, stop;
  m_pSplitter->Positions(&start, &stop);
  return FromMediaTime(stop, pStop) ? S_OK : E_FAIL;
}

STDMETHODIMP CSplitterOutputPin::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  REFERENCE_TIME start, stop;
  m_pSplitter->Positions(&start, &stop);
  // Sample times count from the segment start, so the start is added back: a segment at 50000000
  // with a last sample at 2000000 gives 52000000, or 5.2 s. Negative times, from samples ahead of
  // the start, count as 0.
  REFERENCE_TIME now = start + std::max<REFERENCE_TIME>(0, m_lastStart.load());
  if (now > stop) now = stop;
  return FromMediaTime(now, pCurrent) ? S_OK : E_FAIL;
}

STDMETHODIMP CSplitterOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                                   const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  const StreamInfo* info = m_pSplitter->Info(m_stream);
  // A null format pointer stands for the pin's current format, on either side.
  const GUID from = pSourceFormat ? *pSourceFormat : m_timeFormat;
  const GUID to = pTargetFormat ? *pTargetFormat : m_timeFormat;
  if (IsFormatSupported(&from) != S_OK || IsFormatSupported(&to) != S_OK || !info) return E_INVALIDARG;
  LONGLONG t = from == TIME_FORMAT_FRAME ? Source * info->frameDuration : Source;
  *pTarget = to == TIME_FORMAT_FRAME ? (info->frameDuration ? (t + info->frameDuration / 2) / info->frameDuration : 0) : t;
  return S_OK;
}

// Starts from the current segment, changes only the ends the flags name and hands both to the
// filter, so a seek on one pin moves all streams.
STDMETHODIMP CSplitterOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                              DWORD dwStopFlags) {
  REFERENCE_TIME start, stop;
  m_pSplitter->Positions(&start, &stop);
  const DWORD cur = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD end = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  LONGLONG v = 0;
  if (cur != AM_SEEKING_NoPositioning) {
    if (!pCurrent) return E_POINTER;
    if (!ToMediaTime(*pCurrent, &v)) return E_INVALIDARG;
    start = cur == AM_SEEKING_AbsolutePositioning ? v : start + v;
  }
  if (end != AM_SEEKING_NoPositioning) {
    if (!pStop) return E_POINTER;
    if (!ToMediaTime(*pStop, &v)) return E_INVALIDARG;
    // Needs the start worked out above: an incremental stop counts from the new start, a relative
    // one from the old stop. With a new start of 20000000, an incremental 10000000 stops at
    // 30000000.
    stop = end == AM_SEEKING_AbsolutePositioning ? v : end == AM_SEEKING_IncrementalPositioning ? start + v : stop + v;
  }
  if (start < 0) start = 0;
  REFERENCE_TIME actual = start;
  const HRESULT hr = m_pSplitter->Seek(start, stop, (dwCurrentFlags & AM_SEEKING_SeekToKeyFrame) != 0, &actual);
  if (FAILED(hr)) return hr;
  m_lastStart = 0;
  // Reports the start really used, which a key frame seek may have moved from the one asked for.
  if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent) FromMediaTime(actual, pCurrent);
  if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop) FromMediaTime(stop, pStop);
  return S_OK;
}

STDMETHODIMP CSplitterOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  REFERENCE_TIME start, stop;
  m_pSplitter->Positions(&start, &stop);
  // Where playback is, as GetCurrentPosition says, not the start last set.
  REFERENCE_TIME now = std::min(stop, start + std::max<REFERENCE_TIME>(0, m_lastStart.load()));
  if (pCurrent && !FromMediaTime(now, pCurrent)) return E_FAIL;
  if (pStop && !FromMediaTime(stop, pStop)) return E_FAIL;
  return S_OK;
}

STDMETHODIMP CSplitterOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (pEarliest) *pEarliest = 0;
  if (pLatest && !FromMediaTime(m_pSplitter->Duration(m_stream), pLatest)) return E_FAIL;
  return S_OK;
}

STDMETHODIMP CSplitterOutputPin::SetRate(double dRate) { return m_pSplitter->SetRate(dRate); }

STDMETHODIMP CSplitterOutputPin::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  *pdRate = m_pSplitter->Rate();
  return S_OK;
}

STDMETHODIMP CSplitterOutputPin::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}

// ---------------------------------------------------------------- filter
CSplitterFilter::CSplitterFilter(LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter("Splitter", pUnk, &m_lock, clsid, phr), m_input(this, &m_lock, phr) {}

CSplitterFilter::~CSplitterFilter() {
  // The worker uses the pins and the demuxer, so it has to be joined before they go; destroying a
  // std::thread that is still joinable would also end the process.
  StopWorker(true);
  m_outputs.clear();
  m_retired.clear();
}

int CSplitterFilter::GetPinCount() { return 1 + int(m_outputs.size()); }

CBasePin* CSplitterFilter::GetPin(int n) {
  // Pin 0 is the input, so output n sits at index n - 1.
  if (n == 0) return &m_input;
  if (n > 0 && n <= int(m_outputs.size())) return m_outputs[std::size_t(n - 1)].get();
  return nullptr;
}

// Searches by stream number because streams without a usable media type get no pin: if stream 1
// was left out, stream 2 belongs to the second pin. Null means the stream has no pin.
CSplitterOutputPin* CSplitterFilter::PinOf(int stream) {
  for (auto& p : m_outputs)
    if (p->Stream() == stream) return p.get();
  return nullptr;
}

const StreamInfo* CSplitterFilter::Info(int stream) const {
  if (!m_demux || stream < 0 || stream >= int(m_demux->Streams().size())) return nullptr;
  return &m_demux->Streams()[std::size_t(stream)];
}

REFERENCE_TIME CSplitterFilter::Duration(int stream) const {
  const StreamInfo* info = Info(stream);
  if (!info) return 0;
  // Falls back on the duration of the whole file when the stream states none.
  return info->duration > 0 ? info->duration : m_demux->Duration();
}

// Builds everything in locals and moves it into the members only once all of it has worked. The
// old source is closed first, so a failure leaves the filter with no file open.
HRESULT CSplitterFilter::OpenSource(IAsyncReader* reader) {
  CAutoLock lock(&m_lock);
  CloseSource();
  auto source = std::make_unique<AsyncReaderSource>(reader);
  auto demux = std::make_unique<Demuxer>();
  if (!demux->Open(source.get())) return VFW_E_INVALID_FILE_FORMAT;
  std::vector<std::unique_ptr<CSplitterOutputPin>> pins;
  int videos = 0, audios = 0;
  HRESULT hr = S_OK;
  const auto& streams = demux->Streams();
  for (std::size_t i = 0; i < streams.size(); ++i) {
    CMediaType mt;
    if (!StreamMediaType(streams[i], &mt)) continue;
    const bool video = streams[i].kind == StreamKind::Video;
    const std::u16string name = video ? PinName(u"Video", ++videos) : PinName(u"Audio", ++audios);
    // The pins share one hr, which is examined after the loop, so one failed pin rejects the file.
    pins.push_back(std::make_unique<CSplitterOutputPin>(this, &m_lock, &hr, name.c_str(), int(i), mt));
  }
  if (pins.empty() || FAILED(hr)) return VFW_E_INVALID_FILE_FORMAT;
  m_source = std::move(source);
  m_demux = std::move(demux);
  m_core = std::make_unique<SplitCore>(m_demux.get());
  m_outputs = std::move(pins);
  {
    std::lock_guard<std::mutex> seg(m_segmentLock);
    m_start = 0;
    // A negative stop means play to the end; Positions and WorkerMain turn it into the duration.
    m_stop = -1;
  }
  // Tells running pin enumerators that their list is out of date.
  IncrementPinVersion();
  return S_OK;
}

void CSplitterFilter::CloseSource() {
  CAutoLock lock(&m_lock);
  StopWorker(true);
  if (m_outputs.empty() && !m_demux) return;
  for (auto& pin : m_outputs) {
    // Disconnect acts on one side only, so both the peer and our pin are called.
    if (IPin* peer = pin->GetConnected()) {
      peer->Disconnect();
      pin->Disconnect();
    }
    // Retired pins are kept until the filter is destroyed: a client's reference to a pin counts on
    // the filter, so it would not keep a deleted pin valid.
    m_retired.push_back(std::move(pin));
  }
  m_outputs.clear();
  // The order matters: the core has a raw pointer to the demuxer, which was opened on a raw
  // pointer to the source, so each goes before what it points to.
  m_core.reset();
  m_demux.reset();
  m_source.reset();
  IncrementPinVersion();
}

void CSplitterFilter::Positions(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  std::lock_guard<std::mutex> seg(m_segmentLock);
  *start = m_start;
  *stop = m_stop;
  if (*stop < 0) *stop = m_demux ? m_demux->Duration() : 0;
}

HRESULT CSplitterFilter::SetRate(double rate) {
  if (rate <= 0) return E_INVALIDARG;
  m_rate = rate;
  return S_OK;
}

HRESULT CSplitterFilter::Seek(REFERENCE_TIME start, REFERENCE_TIME stop, bool keyFrame, REFERENCE_TIME* actual) {
  CAutoLock lock(&m_lock);
  if (!m_demux) return VFW_E_NOT_CONNECTED;
  // A thread stays joinable after WorkerMain has returned, so a seek after the end of the streams
  // also counts as running and starts playback again.
  const bool running = m_worker.joinable();
  if (running) StopWorker(true);
  if (keyFrame) {
    int video = -1;
    for (std::size_t i = 0; i < m_demux->Streams().size(); ++i)
      if (m_demux->Streams()[i].kind == StreamKind::Video) {
        video = int(i);
        break;
      }
    // Key frames are looked up in the first video stream. Asked for 5 s with the key frame at 4.2
    // s, the segment starts at 4.2 s; if the search fails the requested start stands.
    if (video >= 0 && m_demux->SeekKeyFrame(video, start)) start = std::max<REFERENCE_TIME>(0, m_demux->LastKeyTime());
  }
  {
    std::lock_guard<std::mutex> seg(m_segmentLock);
    m_start = start;
    m_stop = stop;
  }
  *actual = start;
  if (running || !IsStopped()) StartWorker();
  return S_OK;
}

STDMETHODIMP CSplitterFilter::Pause() {
  CAutoLock lock(&m_lock);
  // Read before the base call, which changes the state. The worker starts only after that call has
  // committed the allocators, as it needs buffers at once; a pause from running finds it already
  // at work.
  const bool wasStopped = IsStopped();
  const HRESULT hr = CBaseFilter::Pause();
  if (SUCCEEDED(hr) && wasStopped) StartWorker();
  return hr;
}

STDMETHODIMP CSplitterFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_lock);
  if (IsStopped()) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  return CBaseFilter::Run(tStart);
}

STDMETHODIMP CSplitterFilter::Stop() {
  HRESULT hr;
  {
    CAutoLock lock(&m_lock);
    // Set before the allocators are decommitted, so a delivery that returns because of it finds
    // the flag and leaves the loop.
    m_quit = true;
    hr = CBaseFilter::Stop();  // decommits the allocators: a waiting delivery returns
  }
  // Joins after the lock has been released, so the wait does not hold up code that needs m_lock.
  StopWorker(true);
  return hr;
}

void CSplitterFilter::StartWorker() {
  if (m_worker.joinable() || !m_core) return;
  // Cleared before the thread exists; a flag left from the last stop would end the new loop at
  // once.
  m_quit = false;
  m_worker = std::thread([this] { WorkerMain(); });
}

// The steps depend on their order: raise the flag, begin the flush to free a blocked delivery,
// join, then end the flush. Ending it before the join could let a sample of the old segment
// through. Does nothing when there is no thread to join.
void CSplitterFilter::StopWorker(bool flush) {
  if (!m_worker.joinable()) return;
  m_quit = true;
  if (flush) {
    // A downstream filter may hold the delivery (a paused renderer): flushing releases it.
    for (auto& pin : m_outputs)
      if (pin->IsConnected()) pin->DeliverBeginFlush();
  }
  m_worker.join();
  if (flush)
    for (auto& pin : m_outputs)
      if (pin->IsConnected()) pin->DeliverEndFlush();
}

// Body of the worker thread: sets up the segment, announces it on the connected pins and delivers
// packets until the core is finished, an error comes up or m_quit is set.
void CSplitterFilter::WorkerMain() {
  REFERENCE_TIME start, stop;
  {
    std::lock_guard<std::mutex> seg(m_segmentLock);
    start = m_start;
    stop = m_stop;
  }
  // Read once, so a worker already running keeps the rate it started with.
  const double rate = m_rate;
  for (std::size_t i = 0; i < m_demux->Streams().size(); ++i) {
    CSplitterOutputPin* pin = PinOf(int(i));
    // Streams whose pin is missing or unconnected are switched off in the core, as there is
    // nowhere to deliver them.
    m_core->SetActive(int(i), pin && pin->IsConnected());
  }
  m_core->SetSegment(start, stop);
  if (!m_core->Start()) {
    NotifyEvent(EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT, 0);
    return;
  }
  const REFERENCE_TIME segmentStop = stop < 0 ? m_demux->Duration() : stop;
  for (auto& pin : m_outputs)
    if (pin->IsConnected()) {
      pin->m_lastStart = 0;
      // Has to come before the first sample, since downstream filters read the sample times
      // relative to this segment.
      pin->DeliverNewSegment(start, segmentStop, rate);
    }
  while (!m_quit) {
    SplitSample s;
    const SplitEvent ev = m_core->Next(&s);
    if (ev == SplitEvent::Finished) break;
    if (ev == SplitEvent::Error) {
      NotifyEvent(EC_ERRORABORT, VFW_E_INVALID_FILE_FORMAT, 0);
      break;
    }
    CSplitterOutputPin* pin = PinOf(s.stream);
    if (!pin) continue;
    if (ev == SplitEvent::EndOfStream) {
      // Ends this stream only; the loop goes on for the others until the core reports Finished.
      pin->DeliverEndOfStream();
      continue;
    }
    IMediaSample* sample = nullptr;
    // Fails once the allocator is decommitted, which is how a stop reaches a worker waiting for a
    // free buffer.
    if (FAILED(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample) break;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (!data || LONG(s.bytes.size()) > sample->GetSize()) {
      sample->Release();  // a packet larger than any buffer is damaged data
      continue;
    }
    std::memcpy(data, s.bytes.data(), s.bytes.size());
    sample->SetActualDataLength(LONG(s.bytes.size()));
    REFERENCE_TIME t0 = s.start, t1 = s.stop;
    sample->SetTime(&t0, &t1);
    sample->SetSyncPoint(s.sync ? TRUE : FALSE);
    sample->SetDiscontinuity(s.discontinuity ? TRUE : FALSE);
    // Times are relative to the segment start, so a sample that stops at or before 0 is needed for
    // decoding but not for showing. One from -400000 to 0 is preroll, one from -200000 to 200000
    // is not.
    sample->SetPreroll(s.stop <= 0 ? TRUE : FALSE);
    pin->m_lastStart = s.start;
    const HRESULT hr = pin->Deliver(sample);
    sample->Release();
    // Checked before the result: a delivery cut short by a flush or a stop says nothing about the
    // stream itself.
    if (m_quit) break;
    // A refusal or failure on one pin ends that stream alone, and the others keep playing. The end
    // of stream is sent only for S_FALSE, not after an error.
    if (hr != S_OK) {
      // S_FALSE: downstream wants nothing more of this stream.
      m_core->EndStream(s.stream);
      if (hr == S_FALSE) pin->DeliverEndOfStream();
    }
  }
}

}  // namespace dsys
