// The test seams and the input a test gives as a user would.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPixmap>
#include <QSlider>
#include <QTabBar>

#include <mfc/gdi.h>
#include <mfc/testing.h>

#include "seams.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {

// Returns the one shared instance without locking it; the caller takes its lock before touching a
// field.
Seams& GetSeams() {
  static Seams seams;
  return seams;
}

bool FireTimerNow(HWND hWnd, UINT_PTR id);

}  // namespace selvane::mfc

namespace selvane::mfc::testing {

// The qualified name matters: a bare EnsureUi() would call this function again without end. The
// application is set up before the input filter goes in, and the calling thread becomes the UI
// thread if there was none.
void EnsureUi() {
  selvane::mfc::EnsureUi();
  InstallInputFilter();
}

// Puts every seam back to its initial state under a single hold of the lock, so no other thread
// sees half a reset. A field added to Seams needs a line here too, or its value leaks into the
// next test.
void ResetSeams() {
  Seams& s = GetSeams();
  std::lock_guard<std::mutex> lock(s.lock);
  s.messageBox = false;
  s.messageBoxAnswers.clear();
  s.messageBoxCalls.clear();
  s.beeps = 0;
  s.modalHook = nullptr;
  s.fileDialog = false;
  s.fileAnswers.clear();
  s.fileCalls.clear();
  s.folderBrowser = false;
  s.folderAnswers.clear();
  s.folderCalls.clear();
  s.shellExecute = false;
  s.shellResults.clear();
  s.shellCalls.clear();
  s.manualTimers = false;
  s.popupMenu = false;
  s.popupAnswers.clear();
  s.popupCalls.clear();
  // Runs with the seam lock still held, so it must not take that lock itself.
  ResetMouseState();
}

void EnablePopupMenuSeam(bool on) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().popupMenu = on;
}
void PushPopupMenuAnswer(UINT id) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().popupAnswers.push_back(id);
}
std::vector<PopupMenuCall> TakePopupMenuCalls() {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  std::vector<PopupMenuCall> out;
  // Swapping with an empty vector hands over the records and clears the list in one locked step. A
  // call recorded meanwhile lands either in this batch or in the next, never in both. The other
  // Take functions work the same way.
  out.swap(GetSeams().popupCalls);
  return out;
}

void EnableMessageBoxSeam(bool on) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().messageBox = on;
}
void PushMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().messageBoxAnswers.push_back(answer);
}
std::vector<MessageBoxCall> TakeMessageBoxCalls() {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  std::vector<MessageBoxCall> out;
  out.swap(GetSeams().messageBoxCalls);
  return out;
}
int MessageBeepCount() {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  return GetSeams().beeps;
}

// Replaces the earlier hook; an empty one removes it.
void SetModalHook(ModalHook hook) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().modalHook = std::move(hook);
}

void EnableFileDialogSeam(bool on) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().fileDialog = on;
}
void PushFileDialogAnswer(const FileDialogAnswer& answer) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().fileAnswers.push_back(answer);
}
std::vector<FileDialogCall> TakeFileDialogCalls() {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  std::vector<FileDialogCall> out;
  out.swap(GetSeams().fileCalls);
  return out;
}

void EnableFolderBrowserSeam(bool on) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().folderBrowser = on;
}
void PushFolderBrowserAnswer(bool ok, const std::string& path) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().folderAnswers.emplace_back(ok, path);
}
std::vector<FolderBrowserCall> TakeFolderBrowserCalls() {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  std::vector<FolderBrowserCall> out;
  out.swap(GetSeams().folderCalls);
  return out;
}

void EnableShellExecuteSeam(bool on) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().shellExecute = on;
}
void PushShellExecuteResult(INT_PTR result) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().shellResults.push_back(result);
}
std::vector<ShellExecuteCall> TakeShellExecuteCalls() {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  std::vector<ShellExecuteCall> out;
  out.swap(GetSeams().shellCalls);
  return out;
}

void SetTimersManual(bool manual) {
  std::lock_guard<std::mutex> lock(GetSeams().lock);
  GetSeams().manualTimers = manual;
}

bool FireTimer(HWND hWnd, UINT_PTR id) {
  bool fired = false;
  // Capturing locals by reference is sound here because RunOnUi returns only after the work has
  // run. The other helpers that pass results out rely on this too.
  RunOnUi([&] { fired = FireTimerNow(hWnd, id); });
  return fired;
}

// Reads the window's record on the UI thread; an unknown window gives an empty list.
std::vector<UINT_PTR> ActiveTimers(HWND hWnd) {
  std::vector<UINT_PTR> ids;
  RunOnUi([&] {
    if (RecordPtr rec = Find(hWnd))
      for (auto& [id, t] : rec->timers) ids.push_back(id);
  });
  return ids;
}

// On failure the outputs keep their old values, so check the result first. On success the pixels
// are packed top row first as 0xAARRGGBB, with (x, y) at y * width + x: in an image 100 wide, (3,
// 2) is element 203.
bool GrabWindow(HWND hWnd, int& width, int& height, std::vector<std::uint32_t>& pixels) {
  bool ok = false;
  RunOnUi([&] {
    QWidget* w = WidgetOf(hWnd);
    if (!w) return;
    QImage image = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return;
    width = image.width();
    height = image.height();
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      // Each row is fetched through constScanLine, so the copy does not depend on how QImage lays
      // out its rows in memory.
      const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
      std::copy(row, row + width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    ok = true;
  });
  return ok;
}

bool SaveWindowImage(HWND hWnd, const char* pngPath) {
  bool ok = false;
  RunOnUi([&] {
    QWidget* w = WidgetOf(hWnd);
    if (!w || !pngPath) return;
    ok = w->grab().toImage().save(QString::fromUtf8(pngPath), "PNG");
  });
  return ok;
}

namespace {
// Letters and digits map by offset, for example 'C' to Key_A + 2, which is Key_C. Lower-case codes
// are not letters here, and a key without a mapping gives 0.
int QtKeyOf(int vk) {
  if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + (vk - 'A');
  if (vk >= '0' && vk <= '9') return Qt::Key_0 + (vk - '0');
  switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_TAB: return Qt::Key_Tab;
    case VK_SPACE: return Qt::Key_Space;
    case VK_BACK: return Qt::Key_Backspace;
    case VK_LEFT: return Qt::Key_Left;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_UP: return Qt::Key_Up;
    case VK_DOWN: return Qt::Key_Down;
    case VK_HOME: return Qt::Key_Home;
    case VK_END: return Qt::Key_End;
    case VK_DELETE: return Qt::Key_Delete;
    default: return 0;
  }
}
}  // namespace

void PressKey(HWND target, int virtualKey) {
  RunOnUi([&] {
    QWidget* w = WidgetOf(target);
    if (!w) return;
    // A widget may delegate its focus to an inner one, which is where real keystrokes would
    // arrive.
    if (QWidget* f = w->focusProxy()) w = f;
    // Only Return carries text. Letters and digits go out as bare key codes, so use TypeText to
    // enter characters.
    QKeyEvent press(QEvent::KeyPress, QtKeyOf(virtualKey), Qt::NoModifier,
                    virtualKey == VK_RETURN ? QString("\r") : QString());
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, QtKeyOf(virtualKey), Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  });
}

void Click(HWND control) {
  RunOnUi([&] {
    QWidget* w = WidgetOf(control);
    if (!w) return;
    // Buttons go through click(), which does nothing on a disabled button. Other widgets get a
    // press and release at their centre, for example (50, 10) in a 100 by 20 widget.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      b->click();
      return;
    }
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
  });
}

void TypeText(HWND control, const char* text) {
  RunOnUi([&] {
    QWidget* w = WidgetOf(control);
    QLineEdit* e = qobject_cast<QLineEdit*>(w);
    // A combo box that is not editable has no line edit, so the call then does nothing.
    if (auto* c = qobject_cast<QComboBox*>(w)) e = c->lineEdit();
    if (!e) return;
    e->setFocus(Qt::OtherFocusReason);
    // Clears the old content first, so the new text replaces it instead of being added at the
    // cursor.
    e->setText(QString());
    e->insert(QString::fromUtf8(text));  // raises textEdited, as typing does
  });
}

// The kind of control decides what index means: a row, a tab or, for a slider, the position
// itself. An unknown window or another kind of widget is ignored.
void PickItem(HWND control, int index) {
  RunOnUi([&] {
    QWidget* w = WidgetOf(control);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      c->setCurrentIndex(index);
      // setCurrentIndex does not raise activated, which Qt keeps for user choices, so it is
      // emitted by hand, even if the index was already current.
      emit c->activated(index);
    } else if (auto* l = qobject_cast<QListWidget*>(w)) {
      l->setCurrentRow(index);
    } else if (auto* slider = qobject_cast<QSlider*>(w)) {
      // A drag of the thumb to the position, then its release.
      slider->setSliderDown(true);
      slider->setSliderPosition(index);
      slider->setSliderDown(false);
    } else if (auto* t = w ? w->findChild<QTabBar*>() : nullptr) {
      // The click signal comes before the change of tab, so its handlers still see the old tab as
      // current.
      emit t->tabBarClicked(index);
      t->setCurrentIndex(index);
    }
  });
}

void CloseBox(HWND topLevel) {
  RunOnUi([&] {
    // Goes through the widget's close event, which may refuse to close.
    if (QWidget* w = WidgetOf(topLevel)) w->close();
  });
}

namespace {
// The widget that took the press, and the buttons still down. Both are used on the UI thread only,
// hence no lock. QPointer turns null if the widget is destroyed mid-drag, and the next event then
// picks its target by position.
QPointer<QWidget> g_pressed;
Qt::MouseButtons g_held = Qt::NoButton;

// Takes x and y relative to hWnd, finds the receiving widget and converts through global
// coordinates. With a child placed at (30, 40), the point (50, 60) arrives there as (20, 20).
void SendMouse(HWND hWnd, int x, int y, QEvent::Type type, Qt::MouseButton button) {
  RunOnUi([&] {
    QWidget* top = WidgetOf(hWnd);
    if (!top) return;
    QPoint p(x, y);
    QPoint global = top->mapToGlobal(p);
    QWidget* target = nullptr;
    // While a button is down, the pressed widget keeps receiving events even when the pointer
    // leaves it, as with Qt's own mouse grab.
    if (g_pressed && g_held != Qt::NoButton) {
      target = g_pressed;
    } else {
      QWidget* c = top->childAt(p);
      target = c ? c : top;
    }
    QPoint local = target->mapFromGlobal(global);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
      g_held |= button;
      g_pressed = target;
    }
    Qt::MouseButtons buttons = g_held;
    // Qt's button state includes the button on a press but leaves it out on its release. If left
    // and right are down and right is released, the event reports left alone and the grab stays
    // until left goes up too.
    if (type == QEvent::MouseButtonRelease) {
      g_held &= ~button;
      buttons = g_held;
      if (g_held == Qt::NoButton) g_pressed = nullptr;
    }
    QMouseEvent e(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  });
}
}  // namespace

void MouseDown(HWND hWnd, int x, int y, bool right) {
  SendMouse(hWnd, x, y, QEvent::MouseButtonPress, right ? Qt::RightButton : Qt::LeftButton);
}
void MouseMove(HWND hWnd, int x, int y) { SendMouse(hWnd, x, y, QEvent::MouseMove, Qt::NoButton); }
void MouseUp(HWND hWnd, int x, int y, bool right) {
  SendMouse(hWnd, x, y, QEvent::MouseButtonRelease, right ? Qt::RightButton : Qt::LeftButton);
}
// Follows Qt's order for a double click: the second press arrives as a DblClick event in place of
// a plain press.
void DoubleClick(HWND hWnd, int x, int y) {
  SendMouse(hWnd, x, y, QEvent::MouseButtonPress, Qt::LeftButton);
  SendMouse(hWnd, x, y, QEvent::MouseButtonRelease, Qt::LeftButton);
  SendMouse(hWnd, x, y, QEvent::MouseButtonDblClick, Qt::LeftButton);
  SendMouse(hWnd, x, y, QEvent::MouseButtonRelease, Qt::LeftButton);
}
void Drag(HWND hWnd, int x0, int y0, int x1, int y1, int steps) {
  MouseDown(hWnd, x0, y0);
  // At least one move is sent, even for zero or negative steps.
  steps = std::max(steps, 1);
  // Multiplying before dividing makes the last move land exactly on the end point: from 10 to 40
  // in 3 steps gives 20, 30, 40.
  for (int i = 1; i <= steps; ++i) MouseMove(hWnd, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  MouseUp(hWnd, x1, y1);
}

// Renders the whole window for one pixel, so use GrabWindow when reading many. A failed grab or a
// point outside the image gives CLR_INVALID.
COLORREF PixelAt(HWND hWnd, int x, int y) {
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;
  if (!GrabWindow(hWnd, w, h, pixels) || x < 0 || y < 0 || x >= w || y >= h) return CLR_INVALID;
  std::uint32_t c = pixels[static_cast<size_t>(y) * w + x];
  // Reorders the channels: 0xFF102030 becomes RGB(0x10, 0x20, 0x30), and the alpha is dropped.
  return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

}  // namespace selvane::mfc::testing
