/*
 * Builds a preview graph for one source, hosts its video window inside the owner's view and steers
 * it between running, paused and stopped. Open in the base class calls Initialize, which refills
 * m_previewJob, and then BuildGraph, whose builder reaches that job and the frame fitting through
 * the player. m_state changes only after the graph accepts a command, and lets Run, Stop and an
 * unforced Pause skip needless calls; the position timer and status text change with it.
 */
#include "preview_player.h"

#include "editor_messages.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- frame buffer

STDMETHODIMP CFrameBuffer::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IFrameCallback || riid == IID_IUnknown) {
    *ppv = static_cast<IFrameCallback*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CFrameBuffer::OnFrame(const BYTE* format, ULONG formatBytes, const BYTE* frame, long frameBytes) {
  // Grows with a larger frame or format instead of writing past the first one's size.
  if (frame && frameBytes > 0) m_pixels.assign(frame, frame + frameBytes);
  // Format and pixels are replaced independently: a call that brings only one of them leaves the
  // other copy as it was.
  if (format && formatBytes > 0) m_format.assign(format, format + formatBytes);
  return S_OK;
}

// ---------------------------------------------------------------- builder

tag_JobRequest* CPreviewGraphBuilder::GetSettings() { return &m_player.m_previewJob; }

// FitVideoRect returns 1, so the answer is TRUE for every header, which by then already carries
// the fitted size.
BOOL CPreviewGraphBuilder::NeedResize(BITMAPINFOHEADER* header) { return m_player.FitVideoRect(header); }

// ---------------------------------------------------------------- player

CPreviewPlayer::CPreviewPlayer() : m_previewBuilder(*this) {}

CPreviewPlayer::~CPreviewPlayer() = default;

void CPreviewPlayer::GetVideoBox(int* x, int* y, int* width, int* height) {
  RECT r{};
  GetViewClientRect(&r);
  *x = r.left + 20;
  *y = r.top + 35;
  *width = r.right - *x - 25;
  *height = r.bottom - *y - 35;
}

// Unlike the base version this creates no graph; BuildGraph takes the interfaces from the
// builder's graph instead. Open has set m_mediaFile by now.
void CPreviewPlayer::Initialize() {
  CoInitialize(nullptr);
  ResetSettings(m_mediaFile);
}

void CPreviewPlayer::ResetSettings(const CString& file) {
  m_previewJob = tag_JobRequest{};
  m_previewJob.strSource = file.GetString();
}

void CPreviewPlayer::BuildGraph() {
  try {
    OnStatusText("Opening...");
    m_previewBuilder.BuildPreviewGraph(0);
    OnStatusText("Stop");
    QueryGraphInterfaces(m_previewBuilder.m_pGraph, true);
    // Without a message drain the window set-up ends here, quietly.
    if (m_pVideoWindow->put_MessageDrain(reinterpret_cast<OAHWND>(GetMessageDrainWindow())) != S_OK) return;
    HRESULT hr = m_pMediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(GetNotifyWindow()), WM_GRAPH_NOTIFY, 0);
    if (FAILED(hr)) ThrowErrorDesk(hr, 34);
    if (FAILED(hr = m_pVideoWindow->put_Owner(reinterpret_cast<OAHWND>(GetVideoOwnerWindow())))) ThrowErrorDesk(hr, 35);
    if (FAILED(hr = m_pVideoWindow->put_WindowStyle(WS_CHILD))) ThrowErrorDesk(hr, 36);
    // The stored place is applied before the window is made visible, so it does not first show
    // elsewhere.
    ApplyVideoRect();
    if (FAILED(hr = m_pVideoWindow->put_Visible(OATRUE))) ThrowErrorDesk(hr, 37);
    if (FAILED(hr = m_pVideoWindow->SetWindowForeground(OATRUE))) ThrowErrorDesk(hr, 38);
    if (FAILED(hr = m_pMediaSeeking->SetRate(1.0))) ThrowErrorDesk(hr, 39);
    OnStatusText("Stop");
    Stop();
  } catch (tag_ErrorDesk* e) {
    // Handled here and not in Open's Guarded, so Open still goes on to ReadDuration after such a
    // failure.
    ReportFailure(*this, e);
  }
}

void CPreviewPlayer::Run() {
  Guarded([this] {
    if (m_state == STATE_RUNNING || !m_pMediaControl) return;
    const HRESULT hr = m_pMediaControl->Run();
    if (FAILED(hr)) throw new tag_ErrorDesk(hr, "The method run failed.");
    m_state = STATE_RUNNING;
    OnStatusText("Run");
    StartPositionTimer();
  });
}

void CPreviewPlayer::Pause(BOOL force) {
  Guarded([this, force] {
    if (!force && !(m_state == STATE_RUNNING && m_pMediaControl)) return;
    // force skips the state test but not the need for a graph; ShowVideo uses it to pause from the
    // stopped state too.
    if (!m_pMediaControl) return;
    const HRESULT hr = m_pMediaControl->Pause();
    if (FAILED(hr)) throw new tag_ErrorDesk(hr, "The method pause failed.");
    m_state = STATE_PAUSED;
    OnStatusText("Pause");
    StopPositionTimer();
  });
}

void CPreviewPlayer::Stop() {
  Guarded([this] {
    if (m_state == STATE_STOPPED || !m_pMediaControl) return;
    const HRESULT hr = m_pMediaControl->Stop();
    if (FAILED(hr)) throw new tag_ErrorDesk(hr, "The method stop failed.");
    m_state = STATE_STOPPED;
    OnStatusText("Stop");
    StopPositionTimer();
  });
}

LONGLONG CPreviewPlayer::CurrentPosition() {
  LONGLONG position = 0;
  if (m_pMediaSeeking) m_pMediaSeeking->GetCurrentPosition(&position);
  return position;
}

void CPreviewPlayer::UpdatePosition() { OnPositionChanged(CurrentPosition()); }

void CPreviewPlayer::SetPositionQuiet(LONGLONG t) {
  if (!m_pMediaSeeking) return;
  LONGLONG start = t, stop = m_duration;
  m_pMediaSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
}

void CPreviewPlayer::Seek(LONGLONG t) {
  SetPositionQuiet(t);
  OnPositionChanged(t);
}

void CPreviewPlayer::StepForward() {
  // With a duration of 1000, a position of 980 and a step of 40, the sum 1020 is cut to 1000.
  const LONGLONG n = CurrentPosition() + GetStepLength();
  Seek(n >= m_duration ? m_duration : n);
}

void CPreviewPlayer::StepBackward() {
  const LONGLONG n = CurrentPosition() - GetStepLength();
  Seek(n < 0 ? 0 : n);
}

void CPreviewPlayer::Suspend() {
  // A second call must not get further, or the paused state made by the first would replace the
  // one to return to.
  if (m_suspended) return;
  m_rememberedState = m_state;
  m_suspended = 1;
  Pause(FALSE);
}

void CPreviewPlayer::Resume() {
  if (!m_suspended) return;
  // When Suspend found the player stopped or already paused, it left the state alone, and Stop or
  // Pause(FALSE) returns at once here. A player that was running is started again.
  if (m_rememberedState == STATE_STOPPED)
    Stop();
  else if (m_rememberedState == STATE_PAUSED)
    Pause(FALSE);
  else
    Run();
  m_suspended = 0;
}

void CPreviewPlayer::ShowVideo() {
  if (m_pVideoWindow) m_pVideoWindow->put_Visible(OATRUE);
  Pause(TRUE);
}

void CPreviewPlayer::ForwardOwnerMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pVideoWindow)
    m_pVideoWindow->NotifyOwnerMessage(reinterpret_cast<OAHWND>(hwnd), static_cast<LONG>(message),
                                       static_cast<LONG_PTR>(wParam), static_cast<LONG_PTR>(lParam));
}

void CPreviewPlayer::Close() {
  Stop();
  if (m_pMediaEvent) m_pMediaEvent->SetNotifyWindow(0, 0, 0);
  if (m_pVideoWindow) {
    // Hidden before it loses its owner, so that it does not appear as a window of its own on the
    // desktop.
    m_pVideoWindow->put_Visible(OAFALSE);
    m_pVideoWindow->put_Owner(0);
  }
}

void CPreviewPlayer::HandleGraphEvents() {
  if (!m_pMediaEvent) return;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // A timeout of 0 makes GetEvent fail as soon as the queue is empty, so one call handles the
  // waiting events. The graph does not stop by itself at EC_COMPLETE; Stop does that and brings
  // m_state and the timer along.
  while (SUCCEEDED(m_pMediaEvent->GetEvent(&code, &p1, &p2, 0))) {
    m_pMediaEvent->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) Stop();
  }
}

void CPreviewPlayer::ApplyVideoRect() {
  if (m_pVideoWindow)
    m_pVideoWindow->SetWindowPosition(m_videoLeft, m_videoTop, m_videoRight - m_videoLeft, m_videoBottom - m_videoTop);
}
