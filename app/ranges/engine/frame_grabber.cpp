/*
 * Turns each page command into a laid-out page of slot times and one worker thread that fills it
 * with frames. StartJob stops the old worker, then StartWorker builds the page, has the grid lay
 * it out, copies the slot times and creates the thread. The worker either grabs slot by slot,
 * waiting on m_frameEvent for OnSample to copy a frame, or, when the interval equals one frame,
 * runs the graph once and lets OnSample deliver the frames itself. m_commandPending and
 * m_frameEvent, the latter guarded by m_frameEventLock, let a new command cut a wait short.
 */
#include "frame_grabber.h"

#include "editor_messages.h"

#include <dshow/base/mediatype.h>
#include <win32/text.h>

#include <cstring>

namespace {

constexpr int kPageSlots = 15;
constexpr size_t kVideoInfoPrefix = 48;  // the VIDEOINFOHEADER fields before its BITMAPINFOHEADER

}  // namespace

// ---------------------------------------------------------------- callback

STDMETHODIMP CGrabberCallback::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
    *ppv = static_cast<ISampleGrabberCB*>(this);
    // No reference is added: the callback is a member of the grabber, and its AddRef and Release
    // return constants without counting.
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CGrabberCallback::SampleCB(double time, IMediaSample* sample) {
  BYTE* data = nullptr;
  if (!sample || FAILED(sample->GetPointer(&data))) return S_OK;
  OnSample(time, data, sample->GetActualDataLength());
  return S_OK;
}

STDMETHODIMP CGrabberCallback::BufferCB(double time, BYTE* buffer, LONG length) {
  OnSample(time, buffer, length);
  return S_OK;
}

void CGrabberCallback::OnSample(double, BYTE* buffer, long length) {
  CFrameGrabber& g = m_grabber;
  // The sample goes back to its allocator when this returns: keep a copy of its rows.
  if (buffer && length > 0)
    m_rows.assign(buffer, buffer + length);
  else
    m_rows.clear();
  // Both pointers lead into this object's vectors, so the frame is valid only until the next
  // sample overwrites m_rows.
  m_frame.pPixels = m_rows.empty() ? nullptr : m_rows.data();
  m_frame.pFormat = m_connectionFormat.empty() ? nullptr : reinterpret_cast<BITMAPINFOHEADER*>(m_connectionFormat.data());
  m_frame.bShowTime = g.m_bShowTime.load();
  m_frame.dwBytes = static_cast<DWORD>(m_rows.size());
  m_frame.llTime = g.m_slotTime.load();
  // One frame per grab: just wake the worker, which delivers m_frame itself. The lock keeps
  // GrabFrameAt from closing the event between the test and SetEvent.
  if (!g.m_multiFrame.load()) {
    std::lock_guard<std::mutex> lock(g.m_frameEventLock);
    if (g.m_frameEvent) SetEvent(g.m_frameEvent);
    return;
  }
  const int counter = g.m_frameCounter.load();
  // Each sample of a run is one frame further on: with a slot time of 800000 and a frame of
  // 400000, sample 2 gets 1600000.
  m_frame.llTime = g.m_slotTime.load() + counter * g.m_frameDuration;
  // Samples 0 to 14 of a full page are delivered here; the next one, or a pending command, ends
  // the worker's wait instead.
  if (counter >= static_cast<int>(g.m_workerSlots.size()) || g.CommandPending()) {
    std::lock_guard<std::mutex> lock(g.m_frameEventLock);
    if (g.m_frameEvent) SetEvent(g.m_frameEvent);
  } else {
    g.DeliverFrame(m_frame);
  }
  g.m_frameCounter = counter + 1;
}

// ---------------------------------------------------------------- builder

tag_JobRequest* CGrabGraphBuilder::GetSettings() { return &m_grabber.m_grabJob; }

BOOL CGrabGraphBuilder::NeedResize(BITMAPINFOHEADER* header) { return m_grabber.FitVideoRect(header); }

// ---------------------------------------------------------------- grabber

CFrameGrabber::CFrameGrabber() : m_callback(*this), m_grabBuilder(*this) { InitializeCriticalSection(&m_commandLock); }

CFrameGrabber::~CFrameGrabber() {
  StopWorker();
  // The Sample Grabber releases m_callback when the graph goes.
  ReleaseGraph();
  DeleteCriticalSection(&m_commandLock);
  if (m_frameEvent) CloseHandle(m_frameEvent);
}

void CFrameGrabber::GetVideoBox(int* x, int* y, int* width, int* height) {
  *x = 0;
  *y = 0;
  *width = 120;
  *height = 70;
}

void CFrameGrabber::ResetSettings(const CString& file) {
  m_grabJob = tag_JobRequest{};
  m_grabJob.strSource = file.GetString();
}

void CFrameGrabber::Initialize() {
  ResetSettings(m_mediaFile);
  CoInitialize(nullptr);
}

void CFrameGrabber::BuildGraph() {
  Guarded([this] {
    OnStatusText("Opening...");
    IBaseFilter* sampleGrabber = nullptr;
    m_grabBuilder.BuildGrabGraph(&sampleGrabber);
    if (sampleGrabber) {
      CopyConnectionFormat(sampleGrabber);
      CComPtr<ISampleGrabber> grab;
      HRESULT hr = CComPtr<IBaseFilter>(sampleGrabber).QueryInterface(&grab);
      // Callback method 0 selects SampleCB. Buffering stays off since OnSample keeps its own copy.
      // The OR keeps the sign bit of a failed call, which is what FAILED tests.
      if (SUCCEEDED(hr))
        hr = grab->SetCallback(&m_callback, 0) | grab->SetOneShot(TRUE) | grab->SetBufferSamples(FALSE);
      if (FAILED(hr)) ThrowErrorDesk(hr, 26);
    }
    auto take = [this](auto& holder, UINT message) {
      holder.Release();
      const HRESULT hr = m_grabBuilder.m_pGraph.QueryInterface(&holder);
      if (FAILED(hr) || !holder) ThrowErrorDesk(FAILED(hr) ? hr : E_NOINTERFACE, message);
    };
    take(m_pMediaControl, 26);
    take(m_pMediaEvent, 30);
    take(m_pMediaSeeking, 27);
    OnStatusText("Stop");
  });
}

void CFrameGrabber::CopyConnectionFormat(IBaseFilter* sampleGrabber) {
  if (!m_callback.m_connectionFormat.empty()) return;
  IPin* input = m_grabBuilder.FindPin(sampleGrabber, 0, PINDIR_INPUT);
  if (!input) return;
  AM_MEDIA_TYPE mt{};
  if (FAILED(input->ConnectionMediaType(&mt))) return;
  if (mt.pbFormat && mt.cbFormat > kVideoInfoPrefix)
    m_callback.m_connectionFormat.assign(mt.pbFormat + kVideoInfoPrefix, mt.pbFormat + mt.cbFormat);
  FreeMediaType(mt);
}

// ---------------------------------------------------------------- page commands

void CFrameGrabber::ShowFirstPage() { StartJob(0, 0, TRUE); }

void CFrameGrabber::ShowLastPage() {
  const LONGLONG interval = GetInterval();
  if (interval <= 0) return;
  // Rounds down to a whole number of pages: with a duration of 100 s and an interval of 2 s, 100 /
  // 30 gives 3, so the page starts at 90 s.
  const LONGLONG t = (m_duration / (kPageSlots * interval)) * interval * kPageSlots;
  StartJob(t, t, TRUE);
}

void CFrameGrabber::ShowNextPage() {
  if (m_page.IsEmpty()) return;
  const LONGLONG t = m_page.NextPageStart();
  StartJob(t, t, TRUE);
}

void CFrameGrabber::ShowPreviousPage() {
  if (m_page.IsEmpty()) return;
  const LONGLONG t = m_page.PreviousPageStart();
  StartJob(t, t, TRUE);
}

void CFrameGrabber::ShowPageAt(LONGLONG t, BOOL forced) {
  StartJob(t, m_page.PageStartFor(t), forced);
}

void CFrameGrabber::SelectContainingTime(LONGLONG t) {
  if (HWND grid = GetGridWindow()) ::SendMessage(grid, WM_GRID_SELECT_CONTAINING, reinterpret_cast<WPARAM>(&t), 0);
}

void CFrameGrabber::StartJob(LONGLONG t, LONGLONG pageStart, BOOL forced) {
  EnterCriticalSection(&m_commandLock);
  StopWorker();
  StartWorker(t, pageStart, forced);
  LeaveCriticalSection(&m_commandLock);
}

void CFrameGrabber::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(m_frameEventLock);
    // Set under the same lock under which GrabFrameAt publishes its event, so the worker meets
    // either this flag or the signal.
    m_commandPending = 1;
    if (m_frameEvent) SetEvent(m_frameEvent);
  }
  if (m_workerThread) {
    // The worker may be sending to a window of this thread: keep handling messages.
    AfxWaitPumping(m_workerThread, INFINITE);
    CloseHandle(m_workerThread);
    m_workerThread = nullptr;
  }
  // Cleared only once the old worker has ended: any earlier and it could miss the command, while a
  // flag left set would make the next worker stop early.
  m_commandPending = 0;
}

void CFrameGrabber::RequestPageLayout() {
  tag_PageLayout layout;
  layout.pPage = &m_page;
  layout.llSelectedTime = m_page.FirstSlotTime();
  layout.bShowTime = m_bShowTime.load();
  layout.llInterval = m_page.m_interval;
  if (m_gridWindow) ::SendMessage(m_gridWindow, WM_GRID_NEW_PAGE, reinterpret_cast<WPARAM>(&layout), 0);
  m_selectedTime = layout.llSelectedTime;
}

void CFrameGrabber::StartWorker(LONGLONG t, LONGLONG pageStart, BOOL forced) {
  m_gridWindow = GetGridWindow();
  m_interval = GetInterval();
  m_page.BuildPage(m_interval, t, pageStart, forced);
  RequestPageLayout();
  RepaintGrid();
  OnPositionChanged(m_selectedTime);
  // The worker reads its own copy: the page may be rebuilt while it runs (player mode).
  m_workerSlots.clear();
  // Taken after BuildPage has moved the current and pending slots to their exact times, so the
  // worker grabs those.
  for (int i = 0; i < m_page.GetCount(); ++i) m_workerSlots.push_back(m_page[i]->m_time);
  m_workerThread = CreateThread(nullptr, 0, &CFrameGrabber::WorkerThreadProc, this, 0, &m_workerThreadId);
}

DWORD WINAPI CFrameGrabber::WorkerThreadProc(LPVOID param) {
  static_cast<CFrameGrabber*>(param)->WorkerMain();
  return 0;
}

void CFrameGrabber::WorkerMain() {
  // An exception that left the thread procedure would end the process, so it is swallowed and the
  // worker just ends.
  try {
    CComPtr<IGraphBuilder> graph = m_grabBuilder.m_pGraph;
    if (!graph || !m_pMediaControl || !m_pMediaSeeking) return;
    CComPtr<IBaseFilter> filter;
    CComPtr<ISampleGrabber> grab;
    if (FAILED(graph->FindFilterByName(u"Sample Grabber", &filter)) || !filter || FAILED(filter.QueryInterface(&grab)))
      return;
    m_pMediaSeeking->SetRate(10.0);
    // Slots one frame apart are consecutive frames, so a single run from the first slot serves the
    // whole page, with OnSample counting and delivering.
    if (m_interval == m_frameDuration) {
      grab->SetOneShot(FALSE);
      m_frameCounter = 0;
      m_multiFrame = 1;
      if (!m_workerSlots.empty()) {
        m_slotTime = m_workerSlots.front();
        GrabFrameAt(m_slotTime);
      }
    } else {
      m_multiFrame = 0;
      // One frame per grab, also after an every-frame run left one-shot off.
      grab->SetOneShot(TRUE);
      for (LONGLONG time : m_workerSlots) {
        m_slotTime = time;
        if (CommandPending()) break;
        if (FindFrameAtTime(time)) continue;
        GrabFrameAt(time);
        // The wait may have been ended by a command rather than a sample, and m_frame could then
        // still hold an older frame.
        if (CommandPending()) break;
        DeliverFrame(m_callback.m_frame);
      }
    }
    m_pMediaControl->Stop();
  } catch (...) {
  }
}

void CFrameGrabber::GrabFrameAt(LONGLONG t) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  {
    std::lock_guard<std::mutex> lock(m_frameEventLock);
    m_frameEvent = event;
    // A command that came before the event was published had no event to set; without this test
    // the wait would miss it.
    if (CommandPending()) SetEvent(event);
  }
  LONGLONG start = t, stop = m_duration;
  // From a stopped graph: a seek of the paused graph close to the end of the
  // stream may deliver no frame at all, and the wait below would never end.
  m_pMediaControl->Stop();
  m_pMediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
  m_pMediaControl->Run();
  WaitForSingleObject(event, INFINITE);
  {
    std::lock_guard<std::mutex> lock(m_frameEventLock);
    // Unpublished before it is closed, so neither OnSample nor StopWorker can signal a closed
    // handle.
    m_frameEvent = nullptr;
  }
  CloseHandle(event);
  m_pMediaControl->Pause();
}
