/*
 * Checks threads, events, critical sections, interlocked calls and semaphores through handles and
 * waits. Small thread functions receive a pointer to state on the test's stack, so a test waits
 * for its threads before that state goes away. Waits that should succeed have limits of seconds,
 * while short sleeps and waits check that something does not happen.
 */
#include <gtest/gtest.h>
#include <win32/error.h>
#include <win32/threads.h>

#include <atomic>

namespace {

// Hands the parameter back as the exit code, so a test can tell that both arrived.
DWORD ReturnParam(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

// Shared by the waiting threads, which is why the counter is atomic.
struct WaitFor {
  HANDLE event;
  std::atomic<int> passed{0};
};
DWORD WaitThenCount(LPVOID p) {
  auto* w = static_cast<WaitFor*>(p);
  // Counts just the waits that the event released; a timeout adds nothing.
  if (WaitForSingleObject(w->event, 5000) == WAIT_OBJECT_0) ++w->passed;
  return 0;
}

}  // namespace

TEST(Threads, ThreadIsSignalledWhenItEndsAndKeepsItsExitCode) {
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<LPVOID>(42), 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObjectEx(t, 0, TRUE), WAIT_OBJECT_0);  // stays signalled
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_FALSE(CloseHandle(t));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Waiting on the closed handle fails at once instead of timing out.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
}

TEST(Threads, SuspendedThreadStartsOnResume) {
  HANDLE t = CreateThread(nullptr, 0, ReturnParam, reinterpret_cast<LPVOID>(7), CREATE_SUSPENDED, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // ResumeThread returns the suspend count from before the call; 1 means the thread now runs.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);
}

TEST(Threads, AutoResetEventReleasesOneWaiterPerSet) {
  // The third argument chooses auto-reset by FALSE, and the fourth leaves the event unset.
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  WaitFor w{e};
  HANDLE a = CreateThread(nullptr, 0, WaitThenCount, &w, 0, nullptr);
  HANDLE b = CreateThread(nullptr, 0, WaitThenCount, &w, 0, nullptr);
  // Gives both threads time to start waiting. A set with nobody waiting would stay until one of
  // them takes it, so the count below does not depend on this.
  Sleep(50);
  SetEvent(e);
  HANDLE both[] = {a, b};
  // The difference is unsigned, so a timeout or failure gives a large number and fails the check
  // as well.
  EXPECT_LT(WaitForMultipleObjects(2, both, FALSE, 5000) - WAIT_OBJECT_0, 2u);
  // Leaves time for the second thread to get through if one set wrongly released both.
  Sleep(50);
  EXPECT_EQ(w.passed.load(), 1);
  SetEvent(e);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(w.passed.load(), 2);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // each set was consumed
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(e);
}

TEST(Threads, ManualEventStaysSetUntilReset) {
  HANDLE e = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ResetEvent(e);
  DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(e, 100), WAIT_TIMEOUT);
  // The unsigned difference stays right when the tick count wraps. Asking for 90 of the 100 ms
  // allows for a coarse clock.
  EXPECT_GE(GetTickCount() - start, 90u);
  CloseHandle(e);
}

TEST(Threads, WaitAnyReturnsLowestSignalledIndex) {
  HANDLE e[3] = {CreateEvent(nullptr, TRUE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr),
                 CreateEvent(nullptr, TRUE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);
  // Set in the order 2, 1, yet the wait reports 1: the index decides, not the order of setting.
  SetEvent(e[2]);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(e[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_OBJECT_0);
  // Waiting for all refuses the same handle twice, even though it is signalled.
  HANDLE twice[] = {e[0], e[0]};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (HANDLE h : e) CloseHandle(h);
}

namespace {
// Two counts kept exact by different means: value changes just inside the critical section, atomic
// just through InterlockedIncrement.
struct Counter {
  CRITICAL_SECTION cs;
  long value = 0;
  LONG atomic = 0;
};
DWORD AddMany(LPVOID p) {
  auto* c = static_cast<Counter*>(p);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&c->cs);
    EnterCriticalSection(&c->cs);  // the owner may enter again
    ++c->value;
    // Each enter needs its own leave; the section becomes free for other threads after the second.
    LeaveCriticalSection(&c->cs);
    LeaveCriticalSection(&c->cs);
    InterlockedIncrement(&c->atomic);
  }
  return 0;
}
}  // namespace

TEST(Threads, CriticalSectionAndInterlockedKeepCountsExact) {
  Counter c;
  InitializeCriticalSection(&c.cs);
  HANDLE t[4];
  for (HANDLE& h : t) h = CreateThread(nullptr, 0, AddMany, &c, 0, nullptr);
  ASSERT_EQ(WaitForMultipleObjects(4, t, TRUE, 30000), WAIT_OBJECT_0);
  // Four threads times 20000 rounds. Reading without the lock is fine because the wait above saw
  // all of them end.
  EXPECT_EQ(c.value, 80000);
  EXPECT_EQ(c.atomic, 80000);
  for (HANDLE h : t) CloseHandle(h);
  DeleteCriticalSection(&c.cs);

  LONG v = 5;
  // The new value comes before the expected one. The result is the old value in either case, and v
  // changes just on a match.
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(InterlockedExchange(&v, 1), 9);
  // Returns the value before the addition and leaves 4, whereas InterlockedDecrement below returns
  // the new value, 3.
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 1);
  EXPECT_EQ(InterlockedDecrement(&v), 3);
}

TEST(Threads, SemaphoreCountsAndRefusesOverRelease) {
  // Starts with a count of 1 and may hold at most 2.
  HANDLE s = CreateSemaphore(nullptr, 1, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  // The count is already 2, so one more would pass the maximum and the release is refused.
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  CloseHandle(s);
}
