#include "ui.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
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
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [wait, f] {
        (*f)();
        std::lock_guard<std::mutex> lock(wait->m);
        wait->done = true;
        wait->cv.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(wait->m);
  wait->cv.wait(lock, [&] { return wait->done; });
}

void PostToUi(std::function<void()> fn) {
  if (!g_haveUi) return;
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace selvane::mfc
