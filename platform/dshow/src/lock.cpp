/*
 * Implements a depth-counted lock that knows its owner, an event, and a worker thread that serves
 * one request at a time. CallWorker posts a request and sleeps until the worker, having seen it
 * through GetRequest or CheckRequest, answers with Reply. The request, reply and exit flags share
 * one mutex and condition variable, so each wait rechecks its own flag.
 */
#include <dshow/base/lock.h>

#include <chrono>

void CCritSec::Lock() {
  m_mutex.lock();
  if (m_depth++ == 0) m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void CCritSec::Unlock() {
  // Must precede the unlock, or it could erase the next owner's id.
  if (--m_depth == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
  m_mutex.unlock();
}

bool CCritSec::IsLockedByMe() const {
  return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

CAMEvent::CAMEvent(BOOL fManualReset) : m_manual(fManualReset != FALSE) {}

void CAMEvent::Set() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = true;
  if (m_manual)
    m_cv.notify_all();
  else
    m_cv.notify_one();
}

void CAMEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_signalled = false;
}

BOOL CAMEvent::Wait(DWORD dwTimeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto ready = [this] { return m_signalled; };
  if (dwTimeout == INFINITE) {
    m_cv.wait(lock, ready);
  } else if (!m_cv.wait_for(lock, std::chrono::milliseconds(dwTimeout), ready)) {
    return FALSE;
  }
  // An auto-reset event is consumed by the waiter that gets through; a manual one stays set until
  // Reset.
  if (!m_manual) m_signalled = false;
  return TRUE;
}

CAMThread::CAMThread() = default;

CAMThread::~CAMThread() { Close(); }

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  // Stays joinable after ThreadProc returns, so a restart needs Close first.
  if (m_thread.joinable()) return FALSE;
  {
    std::lock_guard<std::mutex> l(m_mutex);
    m_hasRequest = false;
    m_hasReply = false;
    m_exited = false;
  }
  m_thread = std::thread([this] {
    ThreadProc();
    std::lock_guard<std::mutex> l(m_mutex);
    // Releases a CallWorker whose request ThreadProc left unanswered; it then returns E_FAIL.
    m_exited = true;
    m_cv.notify_all();
  });
  return TRUE;
}

void CAMThread::Close() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
  // Held for the whole round trip, so concurrent callers queue for the single request slot.
  CAutoLock lock(&m_AccessLock);
  if (!m_thread.joinable()) return static_cast<DWORD>(E_FAIL);
  std::unique_lock<std::mutex> l(m_mutex);
  if (m_exited) return static_cast<DWORD>(E_FAIL);
  m_request = dwParam;
  m_hasRequest = true;
  m_hasReply = false;
  m_cv.notify_all();
  m_cv.wait(l, [this] { return m_hasReply || m_exited; });
  if (!m_hasReply) {
    m_hasRequest = false;
    return static_cast<DWORD>(E_FAIL);
  }
  m_hasReply = false;
  return m_reply;
}

DWORD CAMThread::GetRequest() {
  std::unique_lock<std::mutex> l(m_mutex);
  m_cv.wait(l, [this] { return m_hasRequest; });
  // The request stays pending until Reply, so asking again before then returns the same value at
  // once.
  return m_request;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
  std::lock_guard<std::mutex> l(m_mutex);
  if (!m_hasRequest) return FALSE;
  if (pParam) *pParam = m_request;
  return TRUE;
}

void CAMThread::Reply(DWORD dw) {
  std::lock_guard<std::mutex> l(m_mutex);
  m_hasRequest = false;
  m_reply = dw;
  m_hasReply = true;
  m_cv.notify_all();
}
