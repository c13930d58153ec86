/*
 * Provides events, semaphores and mutexes as handle-based waitable objects, plus critical sections
 * built directly on pthread mutexes. Each waitable type says through IsSignalled whether it is
 * open to a given thread, and records in Acquire what taking it changes. Functions that signal or
 * release alter that state under the shared WaitLock, drop the lock, then call WakeWaiters so
 * blocked threads look again. Critical sections have no handle and take no part in this.
 */
#include "kernel_object.h"

#include <win32/error.h>
#include <win32/threads.h>

using namespace selvane::win32;

namespace {

struct EventObject : KernelObject {
  bool manual = false;
  bool signalled = false;
  bool Waitable() const override { return true; }
  bool IsSignalled(DWORD) const override { return signalled; }
  void Acquire(DWORD) override {
    // An auto-reset event is used up by the acquire, while a manual one stays signalled until
    // ResetEvent.
    if (!manual) signalled = false;
  }
};

struct SemaphoreObject : KernelObject {
  LONG count = 0;
  LONG maximum = 0;
  bool Waitable() const override { return true; }
  bool IsSignalled(DWORD) const override { return count > 0; }
  void Acquire(DWORD) override { --count; }
};

struct MutexObject : KernelObject {
  DWORD owner = 0;
  DWORD depth = 0;
  bool Waitable() const override { return true; }
  // The owner sees its own mutex as signalled, so a thread can take it repeatedly without blocking
  // itself; depth counts how often.
  bool IsSignalled(DWORD thread) const override { return depth == 0 || owner == thread; }
  void Acquire(DWORD thread) override {
    owner = thread;
    ++depth;
  }
};

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name && *name) {
    // named objects would be shared across processes; nothing here needs them
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto event = std::make_shared<EventObject>();
  event->manual = manualReset != FALSE;
  event->signalled = initialState != FALSE;
  SetLastError(ERROR_SUCCESS);
  return AddHandle(std::move(event));
}

static std::shared_ptr<EventObject> FindEvent(HANDLE h) {
  auto event = FindHandleOf<EventObject>(h);
  if (!event) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

BOOL SetEvent(HANDLE h) {
  auto event = FindEvent(h);
  if (!event) return FALSE;
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    event->signalled = true;
  }
  WakeWaiters();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  auto event = FindEvent(h);
  if (!event) return FALSE;
  std::lock_guard<std::mutex> lock(WaitLock());
  // No wake-up follows, since clearing an event cannot let a waiter proceed.
  event->signalled = false;
  return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
  // A valid semaphore keeps 0 <= count <= maximum from the start, with maximum at least 1.
  if ((name && *name) || maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto semaphore = std::make_shared<SemaphoreObject>();
  semaphore->count = initialCount;
  semaphore->maximum = maximumCount;
  return AddHandle(std::move(semaphore));
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount) {
  auto semaphore = FindHandleOf<SemaphoreObject>(h);
  if (!semaphore) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    // Comparing with the room left avoids overflow in count + releaseCount. With maximum 5 and
    // count 3, releasing 2 succeeds, while releasing 3 fails and changes nothing.
    if (releaseCount <= 0 || releaseCount > semaphore->maximum - semaphore->count) {
      SetLastError(298L);  // ERROR_TOO_MANY_POSTS
      return FALSE;
    }
    // Must be read before the addition, as the caller is promised the count from before the
    // release.
    if (previousCount) *previousCount = semaphore->count;
    semaphore->count += releaseCount;
  }
  WakeWaiters();
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  if (name && *name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mutex = std::make_shared<MutexObject>();
  if (initialOwner) {
    // No lock is needed yet: the object is unreachable for other threads until AddHandle publishes
    // it.
    mutex->owner = GetCurrentThreadId();
    mutex->depth = 1;
  }
  return AddHandle(std::move(mutex));
}

BOOL ReleaseMutex(HANDLE h) {
  auto mutex = FindHandleOf<MutexObject>(h);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    // Only the owning thread may release, and a free mutex cannot be released at all.
    if (mutex->depth == 0 || mutex->owner != GetCurrentThreadId()) {
      SetLastError(288L);  // ERROR_NOT_OWNER
      return FALSE;
    }
    // Ownership ends with the last nested release: from depth 2, the first call leaves the mutex
    // owned and the second frees it.
    if (--mutex->depth == 0) mutex->owner = 0;
  }
  WakeWaiters();
  return TRUE;
}

// ---------------------------------------------------------------- critical sections

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Recursion lets the owning thread enter again; a default pthread mutex gives no such guarantee.
  // Each successful enter then needs its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// The spin count is ignored, and the result is TRUE in all cases.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->mutex); }
// Returns at once, with FALSE when another thread holds the section.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return pthread_mutex_trylock(&cs->mutex) == 0; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->mutex); }
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(&cs->mutex); }
