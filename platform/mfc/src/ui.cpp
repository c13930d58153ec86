#include "ui.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace selvane::mfc {
void InstallTextMeasure();
namespace {

std::mutex g_uiLock;
std::atomic<bool> g_haveUi{false};
std::thread::id g_uiThread;
QApplication* g_app = nullptr;

// Qt keeps references to argc and argv for the application's lifetime.
int g_argc = 1;
char g_arg0[] = "selvane";
char* g_argvStore[2] = {g_arg0, nullptr};

// The offscreen platform's notes about what it cannot do are not the program's
// output; everything else goes on as Qt would print it.
QtMessageHandler g_previousHandler = nullptr;
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
      text.startsWith(QLatin1String("This plugin does not support")))
    return;
  if (g_previousHandler) g_previousHandler(type, context, text);
}

}  // namespace

void EnsureUi(int argc, char** argv) {
  std::lock_guard<std::mutex> lock(g_uiLock);
  if (g_haveUi) return;
  if (!QCoreApplication::instance()) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland))
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc > 0 && argv && argv[0]) g_argvStore[0] = argv[0];
    g_previousHandler = qInstallMessageHandler(FilterQtMessages);
    g_app = new QApplication(g_argc, g_argvStore);
    g_app->setQuitOnLastWindowClosed(false);
    // Dialog metrics are fixed (8-point shell font); keep the text close to that size.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    QApplication::setFont(font);
  }
  g_uiThread = std::this_thread::get_id();
  g_haveUi = true;
  InstallTextMeasure();
}

bool HaveUi() { return g_haveUi; }

bool IsUiThread() { return g_haveUi && std::this_thread::get_id() == g_uiThread; }

bool IsHeadless() {
  if (!g_haveUi) return true;
  const QString name = QGuiApplication::platformName();
  return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

namespace {

// Work for the UI thread waits in a queue of our own, one Qt event per item so
// the order is Qt's; the event itself carries nothing of ours. Every hand-over
// of our data thus goes through a lock the thread checker can see, not through
// Qt's event queue and reference counts.
std::mutex g_postedLock;
std::deque<std::function<void()>> g_posted;

void RunOnePosted() {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(g_postedLock);
    if (g_posted.empty()) return;
    fn = std::move(g_posted.front());
    g_posted.pop_front();
  }
  fn();
}

void Post(std::function<void()> fn) {
  // The event is posted under the lock too: Qt allocates its call object here
  // and frees it on the UI thread after RunOnePosted has taken the lock, so
  // that lock orders the two for the thread checker as well.
  std::lock_guard<std::mutex> lock(g_postedLock);
  g_posted.push_back(std::move(fn));
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { RunOnePosted(); }, Qt::QueuedConnection);
}

}  // namespace

void RunOnUi(const std::function<void()>& fn) {
  if (!g_haveUi || IsUiThread()) {
    fn();
    return;
  }
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto wait = std::make_shared<Wait>();
  const std::function<void()>* f = &fn;
  Post([wait, f] {
    (*f)();
    std::lock_guard<std::mutex> lock(wait->m);
    wait->done = true;
    wait->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(wait->m);
  wait->cv.wait(lock, [&] { return wait->done; });
}

void PostToUi(std::function<void()> fn) {
  if (!g_haveUi) return;
  Post(std::move(fn));
}

}  // namespace selvane::mfc
