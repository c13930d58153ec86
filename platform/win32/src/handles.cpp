/*
 * Issues HANDLE values for shared kernel objects and implements the waits on them. AddHandle
 * stores a reference in one locked table and FindHandle copies it out, so an object lives until
 * its last handle and last user are gone. The other wait calls funnel into
 * WaitForMultipleObjectsEx, which resolves the handles first, then tests and acquires the objects
 * under WaitLock() and sleeps on WaitCondition() between tests.
 */
#include "kernel_object.h"

#include <win32/error.h>
#include <win32/threads.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <vector>

namespace selvane::win32 {
namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 0x1000;  // never reused, so a stale handle cannot reach a new object
};
HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives static destructors of other modules
  return *table;
}

const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

}  // namespace

std::condition_variable_any& WaitCondition() {
  static auto* cv = new std::condition_variable_any;
  return *cv;
}

std::mutex& WaitLock() {
  static auto* m = new std::mutex;
  return *m;
}

void WakeWaiters() { WaitCondition().notify_all(); }

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::uintptr_t value = t.next;
  // Values run 0x1000, 0x1004, 0x1008 and so on, and a duplicate gets a value of its own.
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

// Returns null for an unknown handle without setting the last error; callers do that.
std::shared_ptr<KernelObject> FindHandle(HANDLE h) {
  if (h == kCurrentThread) return CurrentThreadObject();
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
  return it == t.objects.end() ? nullptr : it->second;
}

}  // namespace selvane::win32

using namespace selvane::win32;

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL CloseHandle(HANDLE h) {
  // Declared outside the block so that it outlives the lock guard. A thread already waiting holds
  // its own reference, so closing the handle does not destroy the object under it.
  std::shared_ptr<KernelObject> object;
  {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    t.objects.erase(it);
  }
  // the object goes away here, outside the table lock (a file may flush)
  return TRUE;
}

// Duplicating the GetCurrentThread pseudo handle yields a table handle that keeps meaning this
// thread when another thread uses it.
BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL, DWORD) {
  auto object = FindHandle(source);
  if (!object || !target) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = AddHandle(std::move(object));
  return TRUE;
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = FindHandle(handles[i]);
    if (!object || !object->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Objects are compared, not handle values, so 0x1000 and its duplicate 0x1004 count as the
    // same one.
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      // the same object twice cannot be acquired at once
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  const DWORD self = GetCurrentThreadId();
  // One fixed deadline bounds the whole call: a 100 ms wait woken in vain after 60 ms sleeps at
  // most 40 ms more.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Held from the test until the sleep begins, so a state change made under this lock cannot fall
  // between the two and be missed.
  std::unique_lock<std::mutex> lock(WaitLock());
  for (;;) {
    if (waitAll) {
      bool all = true;
      // Nothing is acquired until all objects are signalled, so a waiter never holds part of the
      // set.
      for (auto& o : objects) all = all && o->IsSignalled(self);
      if (all) {
        for (auto& o : objects) o->Acquire(self);
        WakeWaiters();
        return WAIT_OBJECT_0;
      }
    } else {
      // The lowest signalled index wins: with objects 1 and 3 ready, the result is WAIT_OBJECT_0 +
      // 1.
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->IsSignalled(self)) {
          objects[i]->Acquire(self);
          WakeWaiters();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      WaitCondition().wait(lock);
    } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      // one last look: the state may have changed just as the time ran out
      milliseconds = 0;
    }
  }
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return WaitForMultipleObjectsEx(count, handles, waitAll, milliseconds, FALSE);
}

DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL alertable) {
  return WaitForMultipleObjectsEx(1, &h, FALSE, milliseconds, alertable);
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) { return WaitForMultipleObjectsEx(1, &h, FALSE, milliseconds, FALSE); }
