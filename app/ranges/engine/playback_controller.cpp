/*
 * Plays a DirectShow graph from a worker thread that polls the position, reports it to the owner
 * window and carries out posted commands. The public calls store a code and an argument in one
 * slot under m_lock and wake the worker, which takes them on its next round. m_state tells what
 * the graph is doing and decides whether a call needs a new worker; m_resumeState remembers the
 * state a seek should return to. The worker ends on Quit or when the graph reports completion or
 * an abort, and a later command can start a new one.
 */
#include "playback_controller.h"

#include "engine_strings.h"

#include <chrono>
#include <cstdio>

double CPlaybackController::UnitsPerStep() const {
  // Positions count 100 ns units, and the media is split into 10000 steps: 60 s is 600000000
  // units, so 60000 per step. Media under 10000 units uses 1, which keeps the divisor from
  // reaching zero.
  const double units = m_duration * 10000000.0;
  return units >= 10000.0 ? units / 10000.0 : 1.0;
}

void CPlaybackController::StartWorker() {
  if (m_worker) {  // a worker that ended by itself
    WaitForSingleObject(m_worker, INFINITE);
    CloseHandle(m_worker);
  }
  // Set before the thread exists, so a PostCommand right after this does not start a second
  // worker.
  m_state = STATE_RUNNING;
  m_resumeState = STATE_RUNNING;
  m_worker = CreateThread(nullptr, 0, &CPlaybackController::WorkerProc, this, 0, &m_workerId);
}

void CPlaybackController::PostCommand(UINT code, LONGLONG argument) {
  if (m_state == STATE_NONE) StartWorker();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // There is no queue: a command the worker has not taken yet is replaced by this one.
    m_command = code;
    m_argument = argument;
  }
  m_posted.notify_all();
}

void CPlaybackController::Play() {
  if (m_state == STATE_NONE) {
    StartWorker();
    m_resumeState = STATE_RUNNING;
    PostCommand(PLAYBACK_CMD_SEEK, 0);
  } else if (m_state != STATE_RUNNING) {
    m_state = STATE_RUNNING;
    PostCommand(PLAYBACK_CMD_RUN, 0);
  }
}

void CPlaybackController::Pause() {
  if (m_state == STATE_RUNNING) PostCommand(PLAYBACK_CMD_PAUSE, 0);
}

void CPlaybackController::Rewind() {
  if (m_state == STATE_RUNNING || m_state == STATE_PAUSED) PostCommand(PLAYBACK_CMD_REWIND, 0);
}

void CPlaybackController::SeekToStart() {
  // If no worker runs, PostCommand starts one, and StartWorker replaces this with STATE_RUNNING.
  m_resumeState = m_state.load();
  PostCommand(PLAYBACK_CMD_SEEK, 0);
}

void CPlaybackController::SeekToEnd() {
  m_resumeState = m_state.load();
  PostCommand(PLAYBACK_CMD_SEEK, static_cast<LONGLONG>(m_duration * 10000000.0));
}

void CPlaybackController::SeekToSeconds(double seconds) {
  m_resumeState = m_state.load();
  PostCommand(PLAYBACK_CMD_SEEK, static_cast<LONGLONG>(seconds * 10000000.0));
}

void CPlaybackController::Forward() {
  m_resumeState = m_state.load();
  PostCommand(PLAYBACK_CMD_SEEK, m_position + 20000000);
}

void CPlaybackController::Back() {
  m_resumeState = m_state.load();
  PostCommand(PLAYBACK_CMD_SEEK, m_position - 20000000);
}

void CPlaybackController::SeekToStep(LONGLONG step) {
  // With 60 s of media, step 5000 becomes 300000000, or 30 s. The resume state is left as
  // PauseForSeek recorded it.
  PostCommand(PLAYBACK_CMD_SEEK, static_cast<LONGLONG>(static_cast<double>(step) * UnitsPerStep()));
}

void CPlaybackController::PauseForSeek() {
  // Recorded only while none is held: further calls during a drag would find the graph paused and
  // lose the state before it.
  if (m_resumeState == 0) m_resumeState = m_state.load();
  if (m_state == STATE_RUNNING) PostCommand(PLAYBACK_CMD_PAUSE, 0);
}

void CPlaybackController::Quit() {
  if (!m_worker) return;
  if (m_pControl) m_pControl->Stop();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_command = PLAYBACK_CMD_QUIT;
  }
  m_posted.notify_all();
  // The worker sends to the owner's window: keep handling messages meanwhile.
  AfxWaitPumping(m_worker, INFINITE);
  CloseHandle(m_worker);
  m_worker = nullptr;
}

DWORD WINAPI CPlaybackController::WorkerProc(LPVOID param) {
  static_cast<CPlaybackController*>(param)->WorkerMain();
  return 0;
}

void CPlaybackController::SendText(LONGLONG position) {
  const std::string format = LoadEngineString(102);
  const std::string length = FormatTime(m_duration, TRUE), at = FormatTime(position / 10000000.0, FALSE);
  char text[512];
  std::snprintf(text, sizeof text, format.c_str(), length.c_str(), at.c_str());
  // SendMessage returns after the window has handled the text, so the local buffer is enough.
  if (m_ownerWindow) ::SendMessage(m_ownerWindow, WM_PLAYBACK_TEXT, reinterpret_cast<WPARAM>(text), 0);
}

void CPlaybackController::Seek(LONGLONG argument, LONGLONG stop) {
  const int state = m_state;
  if (state == STATE_AT_START) {
    // A rewind leaves the graph stopped; this brings it to paused before the seek.
    m_pControl->Run();
    m_pControl->Pause();
  } else if (state == STATE_RUNNING) {
    m_pControl->Pause();
  }
  LONGLONG start = argument;
  m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
  // Taken and cleared in one step, so the next PauseForSeek records afresh.
  const int resume = m_resumeState.exchange(0);
  if (resume == STATE_RUNNING) {
    m_pControl->Run();
    m_state = STATE_RUNNING;
  } else {
    // Without a recorded state (a release no scroll preceded) the graph stays paused.
    m_state = resume == STATE_AT_START ? STATE_AT_START : STATE_PAUSED;
    m_pControl->Pause();
  }
  if (m_ownerWindow) ::SendMessage(m_ownerWindow, WM_PLAYBACK_STATE, static_cast<WPARAM>(m_state.load()), 0);
}

void CPlaybackController::WorkerMain() {
  if (!m_pControl || !m_pSeeking) {
    m_state = STATE_NONE;
    return;
  }
  m_pControl->Run();
  SendText(0);
  // The -1 makes the first round send its step, while the text for second 0 has already gone out
  // above.
  LONGLONG lastSeconds = 0, lastStep = -1;
  for (;;) {
    LONGLONG current = 0, stop = 0;
    m_pSeeking->GetPositions(&current, &stop);
    m_position = current;
    if (current / 10000000 != lastSeconds) {
      lastSeconds = current / 10000000;
      SendText(current);
    }
    LONGLONG step = static_cast<LONGLONG>(static_cast<double>(current) / UnitsPerStep());
    if (step != lastStep) {
      lastStep = step;
      if (m_ownerWindow) ::SendMessage(m_ownerWindow, WM_PLAYBACK_POSITION, reinterpret_cast<WPARAM>(&step), 0);
    }
    if (m_pEvents) {
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (SUCCEEDED(m_pEvents->GetEvent(&code, &p1, &p2, 0))) {
        // The parameters GetEvent hands out must be freed, whatever the code.
        m_pEvents->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) break;
      }
    }
    UINT command = 0;
    LONGLONG argument = 0;
    {
      // A short wait between rounds instead of a busy loop; a command ends it at once.
      std::unique_lock<std::mutex> lock(m_lock);
      m_posted.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_command != 0; });
      // Emptying the slot under the lock makes a posted command run once.
      command = std::exchange(m_command, 0u);
      argument = m_argument;
    }
    if (command == PLAYBACK_CMD_QUIT) break;
    switch (command) {
      case PLAYBACK_CMD_PAUSE:
        m_pControl->Pause();
        m_state = STATE_PAUSED;
        if (m_ownerWindow) ::SendMessage(m_ownerWindow, WM_PLAYBACK_STATE, STATE_PAUSED, 0);
        break;
      case PLAYBACK_CMD_RUN:
        m_pControl->Run();
        m_state = STATE_RUNNING;
        if (m_ownerWindow) ::SendMessage(m_ownerWindow, WM_PLAYBACK_STATE, STATE_RUNNING, 0);
        break;
      case PLAYBACK_CMD_REWIND: {
        m_state = STATE_AT_START;
        m_pControl->Pause();
        LONGLONG zero = 0;
        m_pSeeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
        m_pControl->Run();
        m_pControl->Stop();
        break;
      }
      case PLAYBACK_CMD_SEEK:
        Seek(argument, stop);
        break;
      default:
        break;
    }
  }
  m_pControl->Stop();
  // From here on a new Play or seek starts a fresh worker.
  m_state = STATE_NONE;
  if (m_ownerWindow) ::SendMessage(m_ownerWindow, WM_PLAYBACK_STATE, STATE_NONE, 0);
}
