// Locks and events of the base classes.
//
//   CCritSec      a recursive lock (the filter lock, the receive lock ...)
//   CAutoLock     holds a CCritSec for the life of a scope
//   CAMEvent      an auto- or manual-reset event: Set, Reset, Wait(ms), Check
//   CAMThread     a worker thread with a one-request-at-a-time command channel
#pragma once

#include <win32/base.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock();
  void Unlock();
  // True when the calling thread holds the lock (for checks in debug paths).
  bool IsLockedByMe() const;

 private:
  std::recursive_mutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;
};
inline BOOL CritCheckIn(const CCritSec* pcCrit) { return pcCrit->IsLockedByMe() ? TRUE : FALSE; }
inline BOOL CritCheckOut(const CCritSec* pcCrit) { return pcCrit->IsLockedByMe() ? FALSE : TRUE; }

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_pLock;
};

class CAMEvent {
 public:
  explicit CAMEvent(BOOL fManualReset = FALSE);
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;
  void Set();
  void Reset();
  // Waits up to dwTimeout milliseconds (INFINITE: no limit); TRUE when signalled.
  // An auto-reset event is reset by the wait that sees it.
  BOOL Wait(DWORD dwTimeout = INFINITE);
  BOOL Check() { return Wait(0); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_manual;
  bool m_signalled = false;
};

class CAMManualResetEvent : public CAMEvent {
 public:
  CAMManualResetEvent() : CAMEvent(TRUE) {}
};

// A worker thread that takes one request at a time: CallWorker(request) waits
// until the thread has answered with Reply(result). ThreadProc runs on the thread.
class CAMThread {
 public:
  CAMThread();
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  BOOL Create();  // FALSE when a thread already runs
  BOOL ThreadExists() const { return m_thread.joinable() ? TRUE : FALSE; }
  void Close();   // waits for the thread to end
  // E_FAIL (as a DWORD) once the thread has ended.
  DWORD CallWorker(DWORD dwParam);
  // On the thread: waits for the next request; CheckRequest only looks.
  DWORD GetRequest();
  BOOL CheckRequest(DWORD* pParam);
  void Reply(DWORD dw);
  virtual DWORD ThreadProc() = 0;

  CCritSec m_AccessLock;  // serialises callers of CallWorker
  CCritSec m_WorkerLock;  // free for the thread's own use

 private:
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_hasRequest = false;
  DWORD m_request = 0;
  bool m_hasReply = false;
  DWORD m_reply = 0;
  bool m_exited = false;  // ThreadProc has returned: nobody answers any more
};
