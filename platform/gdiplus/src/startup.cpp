// Start-up is counted: every GdiplusStartup that succeeds must be paired with one
// GdiplusShutdown of its token, from any thread, and the codecs stay usable
// while at least one start-up is outstanding.
#include "image.h"

#include <atomic>
#include <mutex>
#include <set>

namespace {

std::mutex& TokenLock() {
  static std::mutex lock;
  return lock;
}
std::set<ULONG_PTR>& Tokens() {
  static std::set<ULONG_PTR> tokens;
  return tokens;
}
std::atomic<ULONG_PTR> g_nextToken{1};
std::atomic<int> g_started{0};

Gdiplus::Status WINAPI HookStub(ULONG_PTR* token) {
  if (!token) return Gdiplus::InvalidParameter;
  *token = 0;
  return Gdiplus::Ok;
}
void WINAPI UnhookStub(ULONG_PTR) {}

}  // namespace

namespace gdiplus_impl {
bool IsStarted() { return g_started.load() > 0; }
}  // namespace gdiplus_impl

namespace Gdiplus {

Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3) return UnsupportedGdiplusVersion;
  // A caller that suppresses the background thread must take the hooks.
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  if (output) {
    output->NotificationHook = HookStub;
    output->NotificationUnhook = UnhookStub;
  }
  ULONG_PTR t = g_nextToken.fetch_add(1);
  {
    std::lock_guard<std::mutex> guard(TokenLock());
    Tokens().insert(t);
    ++g_started;
  }
  *token = t;
  return Ok;
}

void WINAPI GdiplusShutdown(ULONG_PTR token) {
  std::lock_guard<std::mutex> guard(TokenLock());
  // An unknown or already used token changes nothing.
  if (Tokens().erase(token) == 1) --g_started;
}

}  // namespace Gdiplus
