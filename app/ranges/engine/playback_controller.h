// Plays a filter graph on a worker thread of its own and reports position,
// state and a status text to an owner window by sent messages.
#pragma once

#include "format_base.h"

#include <com/com.h>
#include <dshow/dshow.h>
#include <mfc/mfc.h>

#include <condition_variable>
#include <mutex>

constexpr UINT WM_PLAYBACK_TEXT = WM_USER + 113;      // wParam: const char* text
constexpr UINT WM_PLAYBACK_POSITION = WM_USER + 116;  // wParam: LONGLONG* position step
constexpr UINT WM_PLAYBACK_STATE = WM_USER + 117;     // wParam: the new state

enum : UINT {
  PLAYBACK_CMD_QUIT = 1,
  PLAYBACK_CMD_PAUSE = 10101,
  PLAYBACK_CMD_RUN = 10102,
  PLAYBACK_CMD_REWIND = 10103,
  PLAYBACK_CMD_SEEK = 10104,
};

class CPlaybackController : public CFormatBase {
public:
  enum { STATE_NONE = 0, STATE_RUNNING = 1, STATE_AT_START = 2, STATE_PAUSED = 3 };

  CPlaybackController() = default;
  ~CPlaybackController() override { Quit(); }

  void Play();
  void Pause();
  void Rewind();
  void SeekToStart();
  void SeekToEnd();
  void SeekToSeconds(double seconds);
  void Forward();
  void Back();
  void SeekToStep(LONGLONG step);
  void PauseForSeek();
  void Quit();
  void PostCommand(UINT code, LONGLONG argument);

  double UnitsPerStep() const;
  int GetState() const { return m_state; }
  LONGLONG GetPosition() const { return m_position; }

  HWND m_ownerWindow = nullptr;
  double m_duration = 0;  // seconds
  CComPtr<IMediaSeeking> m_pSeeking;
  CComPtr<IMediaControl> m_pControl;
  CComPtr<IMediaEvent> m_pEvents;

private:
  static DWORD WINAPI WorkerProc(LPVOID param);
  void WorkerMain();
  void StartWorker();
  void SendText(LONGLONG position);
  void Seek(LONGLONG argument, LONGLONG stop);

  std::mutex m_lock;  // the mailbox and the resume state
  std::condition_variable m_posted;
  UINT m_command = 0;
  LONGLONG m_argument = 0;
  std::atomic<int> m_resumeState{0};
  std::atomic<int> m_state{STATE_NONE};
  HANDLE m_worker = nullptr;
  DWORD m_workerId = 0;
  std::atomic<LONGLONG> m_position{0};
};
