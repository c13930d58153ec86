/*
 * Builds Win32-style threads on detached pthreads, along with sleeping and clock functions.
 * CreateThread prepares a shared ThreadObject, gives it a handle and starts ThreadMain, which
 * holds a reference of its own, so the object outlives a closed handle. Suspension, completion and
 * exit code are kept under WaitLock, and WakeWaiters tells blocked threads to look again. Ids are
 * handed out from one counter, including those given on first request to threads not created here.
 * The clock functions all read the same steady clock.
 */
#include "kernel_object.h"

#include <win32/error.h>
#include <win32/threads.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#include <sched.h>
#include <unistd.h>

using namespace selvane::win32;

namespace {

// Starts at 1 because a t_threadId of 0 means that no id has been given yet.
std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

struct ThreadObject : KernelObject {
  DWORD id = 0;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID param = nullptr;
  DWORD suspendCount = 0;  // under WaitLock
  bool finished = false;   // under WaitLock
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  bool Waitable() const override { return true; }
  bool IsSignalled(DWORD) const override { return finished; }
};

// Threads not made by CreateThread (the main thread, library threads) get an
// object on first use of GetCurrentThread, never signalled.
thread_local std::shared_ptr<ThreadObject> t_self;

void* ThreadMain(void* arg) {
  // the thread owns one reference to its object until it ends
  std::shared_ptr<ThreadObject> self(*static_cast<std::shared_ptr<ThreadObject>*>(arg));
  // The heap-allocated pointer only carries the reference across pthread_create; self has copied
  // it by now.
  delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
  // Set before the start routine runs, so GetCurrentThreadId inside it agrees with the id reported
  // by CreateThread.
  t_threadId = self->id;
  t_self = self;
  {
    // a suspended thread waits here until ResumeThread
    std::unique_lock<std::mutex> lock(WaitLock());
    // The condition is shared with other waits, so the predicate is checked again after each
    // wake-up. A thread created without CREATE_SUSPENDED passes straight through.
    WaitCondition().wait(lock, [&] { return self->suspendCount == 0; });
  }
  DWORD code = self->start(self->param);
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    // Stored under the same lock as finished, so whoever sees the thread as finished under that
    // lock also sees its final exit code.
    self->exitCode = code;
    self->finished = true;
  }
  WakeWaiters();
  t_self.reset();
  return nullptr;
}

}  // namespace

namespace selvane::win32 {
std::shared_ptr<KernelObject> CurrentThreadObject() {
  if (!t_self) {
    t_self = std::make_shared<ThreadObject>();
    t_self->id = GetCurrentThreadId();
  }
  return t_self;
}
}  // namespace selvane::win32

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  object->id = g_nextThreadId.fetch_add(1);
  object->start = start;
  object->param = param;
  object->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  HANDLE handle = AddHandle(object);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nothing joins these threads; their end is observed through the object's finished flag instead.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) {
    // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN, so small requests are
    // raised to it. Zero keeps the default size.
    SIZE_T size = stackSize < static_cast<SIZE_T>(PTHREAD_STACK_MIN) ? PTHREAD_STACK_MIN : stackSize;
    pthread_attr_setstacksize(&attr, size);
  }
  pthread_t thread;
  auto* arg = new std::shared_ptr<ThreadObject>(object);
  int rc = pthread_create(&thread, &attr, ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // ThreadMain never ran, so the carried reference still belongs to this function, and the
    // handle made earlier must be closed too.
    delete arg;
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = object->id;
  return handle;
}

DWORD ResumeThread(HANDLE h) {
  auto thread = FindHandleOf<ThreadObject>(h);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  DWORD previous;
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    previous = thread->suspendCount;
    // The count stops at zero, so resuming a running thread is harmless and returns 0. A return of
    // 1 means this call let the thread go.
    if (previous > 0) --thread->suspendCount;
  }
  WakeWaiters();
  return previous;
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
  auto thread = FindHandleOf<ThreadObject>(h);
  if (!thread || !exitCode) {
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(WaitLock());
  *exitCode = thread->exitCode;
  return TRUE;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  auto thread = FindHandleOf<ThreadObject>(h);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only remembered for GetThreadPriority; this call does not alter scheduling.
  thread->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE h) {
  auto thread = FindHandleOf<ThreadObject>(h);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0x7fffffff;  // THREAD_PRIORITY_ERROR_RETURN
  }
  return thread->priority;
}

// ---------------------------------------------------------------- time

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    // A zero wait just gives up the rest of the time slice.
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD SleepEx(DWORD milliseconds, BOOL) {
  Sleep(milliseconds);
  return 0;
}

ULONGLONG GetTickCount64() {
  using namespace std::chrono;
  return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the low 32 bits, which wrap after about 49.7 days. Intervals should be taken by unsigned
// subtraction, which stays right across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }
DWORD timeGetTime() { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  using namespace std::chrono;
  if (!count) return FALSE;
  // Counts nanoseconds, matching the fixed frequency of 1,000,000,000: a difference of 2,500,000
  // is 2.5 ms. The two must change together.
  count->QuadPart = duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}
