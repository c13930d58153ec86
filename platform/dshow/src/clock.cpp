// The system reference clock: monotonic time in 100-ns units, and advise
// requests served by a thread of its own.
#include "internal.h"

#include <win32/threads.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>

using namespace dshow_internal;

namespace {

// Counts from the steady clock's own epoch, so values do not follow changes to the wall clock and
// are useful only relative to each other. One second is 10,000,000 units.
REFERENCE_TIME Now() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

class CSystemClock : public CUnknown, public IReferenceClock {
 public:
  CSystemClock(LPUNKNOWN outer, HRESULT* phr) : CUnknown("System clock", outer, phr) {}
  // The quit flag is set under the mutex so the thread cannot miss it between its test and its
  // wait. The lock must be released before the join, as the thread needs it to leave Loop.
  ~CSystemClock() override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
      m_cv.notify_all();
    }
    if (m_thread.joinable()) m_thread.join();
  }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override {
    if (!pTime) return E_POINTER;
    *pTime = Now();
    return S_OK;
  }
  STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                          DWORD_PTR* pdwAdviseCookie) override {
    if (!pdwAdviseCookie) return E_POINTER;
    if (baseTime + streamTime <= 0) return E_INVALIDARG;
    return Add(baseTime + streamTime, 0, hEvent, false, pdwAdviseCookie);
  }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                              DWORD_PTR* pdwAdviseCookie) override {
    if (!pdwAdviseCookie) return E_POINTER;
    if (startTime <= 0 || periodTime <= 0) return E_INVALIDARG;
    return Add(startTime, periodTime, hSemaphore, true, pdwAdviseCookie);
  }
  // S_FALSE is also the answer for a one-shot request that has already fired, because Loop erases
  // it.
  STDMETHODIMP Unadvise(DWORD_PTR cookie) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_advises.erase(cookie) ? S_OK : S_FALSE;
  }

 private:
  struct Advise {
    REFERENCE_TIME due;
    REFERENCE_TIME period;
    HANDLE handle;
    bool semaphore;
  };

  // Starts the thread on the first request only. The handle is stored as given, so the caller must
  // keep it open while the request is pending.
  HRESULT Add(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE h, bool semaphore, DWORD_PTR* cookie) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DWORD_PTR id = ++m_nextCookie;
    m_advises[id] = Advise{due, period, h, semaphore};
    *cookie = id;
    if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
    // The new request may be due before the time the thread is sleeping towards.
    m_cv.notify_all();
    return S_OK;
  }

  // Holds the mutex except while waiting, so requests cannot change during a pass.
  void Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
      REFERENCE_TIME now = Now();
      // Caps a sleep at one second when nothing is due sooner.
      REFERENCE_TIME next = now + 10000000;
      for (auto it = m_advises.begin(); it != m_advises.end();) {
        Advise& a = it->second;
        if (a.due <= now) {
          if (a.semaphore)
            ReleaseSemaphore(a.handle, 1, nullptr);
          else
            SetEvent(a.handle);
          if (a.period > 0) {
            // Advancing from the due time rather than from now prevents drift. Late periods are
            // caught up one signal per pass: due 100, period 50 and now 230 signals for 100, 150
            // and 200, then waits for 250.
            a.due += a.period;
          } else {
            it = m_advises.erase(it);
            continue;
          }
        }
        if (a.due < next) next = a.due;
        ++it;
      }
      // Ten units make a microsecond. The extra one covers the truncated remainder, so 25 units
      // wait 3 µs instead of waking early. An overdue request gives a zero or negative wait, or a
      // very short one, and the loop runs again promptly.
      m_cv.wait_for(lock, std::chrono::microseconds((next - now) / 10 + 1));
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<DWORD_PTR, Advise> m_advises;
  DWORD_PTR m_nextCookie = 0;
  bool m_quit = false;
  std::thread m_thread;
};

struct Registration {
  Registration() { CoRegisterPlatformClass(CLSID_SystemClock, "System Clock", &CreatePlatformObject<CSystemClock>); }
} g_registration;

}  // namespace

namespace dshow_internal {
HRESULT GetSystemClock(IReferenceClock** ppClock) {
  return CreatePlatformObject<CSystemClock>(nullptr, IID_IReferenceClock, reinterpret_cast<void**>(ppClock));
}
}  // namespace dshow_internal
