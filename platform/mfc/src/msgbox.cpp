// Message boxes: always shown on the UI thread; headless they write their text
// to standard error and take the default answer.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <string>
#include <vector>

#include <mfc/app.h>
#include <mfc/winuser.h>

#include "seams.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

struct Buttons {
  std::vector<int> ids;
};

// The order of the ids matters: it is the order the buttons are added in and the one MB_DEFBUTTON
// counts by. An unlisted type gets a single OK.
Buttons ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}};
    case MB_YESNO: return {{IDYES, IDNO}};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL}};
    default: return {{IDOK}};
  }
}

int DefaultAnswer(UINT type) {
  Buttons b = ButtonsOf(type);
  // The default button number sits in bits 8 and up: MB_YESNO with MB_DEFBUTTON2 (0x100) gives
  // index 1, IDNO. An index past the last button falls back to the first.
  size_t index = (type & MB_DEFMASK) >> 8;
  if (index >= b.ids.size()) index = 0;
  return b.ids[index];
}

QMessageBox::StandardButton QtButton(int id) {
  switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::Ok;
  }
}

// Runs on the UI thread and tries the seam, then the headless answer, then a real box. askedFromUi
// is only recorded for the seam.
int ShowOnUi(HWND owner, const std::string& text, const std::string& caption, UINT type, bool askedFromUi) {
  Seams& seams = GetSeams();
  {
    std::lock_guard<std::mutex> lock(seams.lock);
    if (seams.messageBox) {
      seams.messageBoxCalls.push_back({text, caption, type, askedFromUi, IsUiThread()});
      if (!seams.messageBoxAnswers.empty()) {
        int answer = seams.messageBoxAnswers.front();
        seams.messageBoxAnswers.pop_front();
        return answer;
      }
      // With no answer queued, the seam behaves as if the default button had been pressed.
      return DefaultAnswer(type);
    }
  }
  if (IsHeadless()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return DefaultAnswer(type);
  }
  QMessageBox box(ActiveModalWidget(owner));
  box.setWindowTitle(QString::fromUtf8(caption.c_str()));
  box.setText(QString::fromUtf8(text.c_str()));
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  Buttons b = ButtonsOf(type);
  for (int id : b.ids) box.addButton(QtButton(id));
  box.setDefaultButton(QtButton(DefaultAnswer(type)));
  // Escape maps to Cancel, or to the only button of a one-button box. Yes/No and
  // Abort/Retry/Ignore leave this at 0, so no escape button is set for them.
  int cancelId = 0;
  for (int id : b.ids)
    if (id == IDCANCEL || (b.ids.size() == 1)) cancelId = id;
  if (cancelId) box.setEscapeButton(QtButton(cancelId));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // Qt reports a button object, which is matched back to its id through the same mapping that
  // added it.
  for (int id : b.ids)
    if (clicked && box.button(QtButton(id)) == clicked) return id;
  // Reached when the box closed without one of its own buttons being identified.
  return cancelId ? cancelId : DefaultAnswer(type);
}

}  // namespace
}  // namespace selvane::mfc

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  using namespace selvane::mfc;
  // Null text becomes empty and a null caption becomes "Error".
  std::string t = text ? text : "";
  std::string c = caption ? caption : "Error";
  // This must be asked before RunOnUi, because inside the call the answer would always be yes.
  bool fromUi = IsUiThread();
  int result = IDOK;
  RunOnUi([&] { result = ShowOnUi(owner, t, c, type, fromUi); });
  return result;
}

BOOL MessageBeep(UINT) {
  using namespace selvane::mfc;
  Seams& seams = GetSeams();
  {
    std::lock_guard<std::mutex> lock(seams.lock);
    // Beeps are counted whether or not one sounds. An active message box seam, or running
    // headless, keeps it silent.
    ++seams.beeps;
    if (seams.messageBox) return TRUE;
  }
  // The beep is posted, so the caller does not wait for it.
  if (!IsHeadless()) PostToUi([] { QApplication::beep(); });
  return TRUE;
}

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  HWND owner = nullptr;
  // The main window, if there is one, becomes the owner; otherwise the box has none.
  if (CWnd* main = AfxGetMainWnd()) owner = selvane::mfc::HandleOf(main);
  return MessageBox(owner, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT textId, UINT type, UINT) {
  CString text;
  text.LoadString(textId);
  return AfxMessageBox(text.GetString(), type);
}
