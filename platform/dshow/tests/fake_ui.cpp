// Stands in for the UI layer: a global PostMessage as platform/mfc exports it.
#include <win32/base.h>

#include <atomic>

std::atomic<int> g_fakeUiPosts{0};
std::atomic<UINT> g_fakeUiLastMessage{0};

BOOL PostMessage(HWND, UINT msg, WPARAM, LPARAM) {
  g_fakeUiLastMessage = msg;
  ++g_fakeUiPosts;
  return TRUE;
}
