// Objects behind HANDLE values: a table maps each handle to its object, so a
// closed or invented handle is refused instead of followed. Waitable objects
// keep their state under one process-wide lock and wake waiters through one
// condition variable: waits on several objects stay simple and exact.
#pragma once

#include <win32/base.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace selvane::win32 {

struct KernelObject {
  virtual ~KernelObject() = default;
  virtual bool Waitable() const { return false; }
  // Both under WaitLock().
  virtual bool IsSignalled(DWORD threadId) const { return false; }
  virtual void Acquire(DWORD threadId) {}
};

std::mutex& WaitLock();
std::condition_variable_any& WaitCondition();
// Call after changing a waitable object's state (the lock may or may not be held).
void WakeWaiters();

HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandle(HANDLE h);
template <class T>
std::shared_ptr<T> FindHandleOf(HANDLE h) {
  return std::dynamic_pointer_cast<T>(FindHandle(h));
}
// The calling thread's object, for the GetCurrentThread pseudo handle.
std::shared_ptr<KernelObject> CurrentThreadObject();

}  // namespace selvane::win32
