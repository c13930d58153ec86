// The UI thread: the Qt application object, the thread that owns every window,
// and running work on it from other threads.
#pragma once

#include <functional>

namespace selvane::mfc {

// Creates the Qt application on the calling thread when none exists yet; that
// thread becomes the UI thread. Chooses the offscreen platform without a display.
void EnsureUi(int argc = 0, char** argv = nullptr);
bool HaveUi();
bool IsUiThread();
// True on the offscreen (or minimal) platform: nobody can answer a window.
bool IsHeadless();

// Runs fn on the UI thread and waits for it; runs it at once on the UI thread
// itself, or on the calling thread when there is no UI at all.
void RunOnUi(const std::function<void()>& fn);
// Queues fn for the UI thread without waiting.
void PostToUi(std::function<void()> fn);

}  // namespace selvane::mfc
