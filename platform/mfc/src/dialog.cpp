// Dialogs from templates, the modal loop, the host widget of plain windows and
// dialogs, and the keyboard handling that gives Enter and Escape to dialogs.
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include <mfc/app.h>
#include <mfc/dialog.h>

#include "resources_internal.h"
#include "seams.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

// Turns Qt events into window messages for one handle. It keeps the handle rather than the record
// and looks it up on each event, so events that arrive after the window's record is gone are
// dropped.
class HostWidget : public QWidget {
 public:
  HostWidget(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    RecordPtr rec = Find(hwnd_);
    if (!rec) return;
    ActiveWidgetGuard guard(this);
    PaintHost(hwnd_);
    // Declared before the lock guard so that the surface, and the mutex inside it, outlive the
    // guard. PaintHost has finished before the lock is taken; the lock covers only the copy to the
    // screen.
    std::shared_ptr<RetainedSurface> surface = rec->surface;
    std::lock_guard<std::mutex> lock(surface->lock);
    if (!surface->image.isNull()) {
      QPainter p(this);
      p.drawImage(0, 0, surface->image);
    }
  }
  void resizeEvent(QResizeEvent*) override {
    if (!Find(hwnd_)) return;
    ActiveWidgetGuard guard(this);
    Dispatch(hwnd_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width(), height()));
  }
  void closeEvent(QCloseEvent* e) override {
    // Ignored so that Qt does not hide the widget by itself. The window decides through SC_CLOSE
    // whether it really closes.
    e->ignore();
    if (!Find(hwnd_)) return;
    ActiveWidgetGuard guard(this);
    Dispatch(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  // Shows the system menu, for top-level windows that have one. Child windows return early.
  void contextMenuEvent(QContextMenuEvent* e) override {
    RecordPtr rec = Find(hwnd_);
    if (!rec || (rec->style & WS_CHILD) || !rec->sysMenu) return;
    MenuRecord* m = MenuOf(rec->sysMenu);
    if (!m) return;
    QMenu menu(this);
    for (const auto& item : m->items) {
      if (item.flags & MF_SEPARATOR) {
        menu.addSeparator();
        continue;
      }
      QAction* a = menu.addAction(QString::fromUtf8(item.text.c_str()));
      // The action carries the command id, so the chosen entry maps back to WM_SYSCOMMAND without
      // a search by text.
      a->setData(QVariant::fromValue<qulonglong>(item.id));
      a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    }
    QAction* chosen = menu.exec(e->globalPos());
    // exec runs a nested event loop in which the window may have been destroyed, hence the second
    // lookup.
    if (chosen && Find(hwnd_)) {
      ActiveWidgetGuard guard(this);
      Dispatch(hwnd_, WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()), 0);
    }
  }
  void mousePressEvent(QMouseEvent* e) override { Mouse(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { Mouse(e); }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(e); }
  void keyPressEvent(QKeyEvent* e) override {
    if (!Find(hwnd_)) return;
    ActiveWidgetGuard guard(this);
    int vk = VirtualKeyOf(e->key());
    if (vk) Dispatch(hwnd_, WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
    // One WM_CHAR goes out per UTF-8 byte, so an accented "é" arrives as 0xC3 and then 0xA9. Bytes
    // below 0x20 are dropped, which leaves Enter, Tab and Backspace as WM_KEYDOWN alone.
    QByteArray text = e->text().toUtf8();
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x20) Dispatch(hwnd_, WM_CHAR, static_cast<unsigned char>(c), 1);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (!Find(hwnd_)) return;
    int vk = VirtualKeyOf(e->key());
    if (vk) Dispatch(hwnd_, WM_KEYUP, static_cast<WPARAM>(vk), 1);
  }

 private:
  void Mouse(QMouseEvent* e) {
    if (!Find(hwnd_)) return;
    ActiveWidgetGuard guard(this);
    DeliverMouse(hwnd_, this, e);
  }
  HWND hwnd_;
};

// Key presses pass the message-map's PreTranslateMessage chain first, from the
// focus window up to its top-level window, as the modal loop does.
class InputFilter : public QObject {
 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() == QEvent::KeyRelease) {
      // Forgetting the press here keeps a later one from being taken for a repeat if its event
      // object lands at the same address.
      last_ = nullptr;
      return false;
    }
    if (ev->type() != QEvent::KeyPress) return false;
    if (ev == last_) return false;  // the same press propagating to a parent widget
    last_ = ev;
    auto* w = qobject_cast<QWidget*>(obj);
    if (!w) return false;
    HWND h = HandleOfWidget(w);
    if (!h) return false;
    auto* ke = static_cast<QKeyEvent*>(ev);
    int vk = VirtualKeyOf(ke->key());
    if (!vk) return false;
    MSG msg{h, WM_KEYDOWN, static_cast<WPARAM>(vk), 1, 0, {0, 0}};
    ActiveWidgetGuard guard(w);
    // True consumes the event in Qt, so the widget gets no keyPressEvent and the window no
    // WM_KEYDOWN for it.
    return PreTranslateWalk(msg);
  }

 private:
  const QEvent* last_ = nullptr;
};

// MulDiv rounds to nearest instead of truncating: 7 units at base 6 over 4 is 10.5 and becomes 11.
int MulDivDlu(int v, int base, int div) { return MulDiv(v, base, div); }

}  // namespace

// Mouse tracking delivers moves even with no button down. Only generic windows take keyboard focus
// themselves; a dialog leaves it to its controls. A child dialog does not fill its own background.
QWidget* CreateHostWidget(WindowRecord& rec, QWidget* parent) {
  auto* w = new HostWidget(rec.hwnd, parent);
  w->setMouseTracking(true);
  if (rec.kind == WndKind::Dialog) {
    rec.isDialog = true;
    if (!(rec.style & WS_CHILD)) w->setAutoFillBackground(true);
  }
  w->setFocusPolicy(rec.kind == WndKind::Generic ? Qt::StrongFocus : Qt::NoFocus);
  return w;
}

// Does nothing until the application object exists, and installs at most one filter afterwards.
// Callers can therefore call it each time they open a dialog, once EnsureUi has run.
void InstallInputFilter() {
  static InputFilter* filter = nullptr;
  if (filter || !QCoreApplication::instance()) return;
  filter = new InputFilter();
  QCoreApplication::instance()->installEventFilter(filter);
}

// Returns 0 for keys without a mapping, which callers read as "send no key message". The ranges
// rely on consecutive codes on both sides: Key_C is Key_A + 2 and gives 'C'. Both Enter keys merge
// into VK_RETURN, and Backtab into VK_TAB, so the Shift state is not in the result.
int VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    default: return 0;
  }
}

// Climbs from the focus window through its parents and stops after the first one without WS_CHILD,
// or at the first handler that takes the key. A dialog with a CWnd gets its Enter and Escape
// handling through CDialog::PreTranslateMessage, so an override that skips the base class loses
// it; a dialog without one is handled here directly.
bool PreTranslateWalk(MSG& msg) {
  for (HWND h = msg.hwnd; h;) {
    RecordPtr rec = Find(h);
    if (!rec) break;
    if (CWnd* w = rec->wnd) {
      if (w->PreTranslateMessage(&msg)) return true;
    } else if (rec->isDialog && HandleDialogKey(h, msg)) {
      return true;
    }
    if (!(rec->style & WS_CHILD)) break;
    h = rec->parent;
  }
  return false;
}

// Turns Enter and Escape into WM_COMMAND for the dialog. True means the key is used up, which
// includes a disabled target: that only beeps, so the key does not travel on to the control or an
// outer dialog.
bool HandleDialogKey(HWND dialog, const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  RecordPtr rec = Find(dialog);
  if (!rec || !rec->isDialog) return false;
  if (msg.wParam == VK_RETURN) {
    HWND focus = msg.hwnd;
    RecordPtr f = Find(focus);
    // A multiline edit with ES_WANTRETURN keeps Enter for its own line breaks.
    if (f && f->kind == WndKind::Edit && (f->style & ES_MULTILINE) && (f->style & ES_WANTRETURN)) return false;
    HWND target = nullptr;
    DWORD id = IDOK;
    auto isPush = [](const WindowRecord& r) {
      DWORD t = r.style & BS_TYPEMASK;
      return r.kind == WndKind::Button && (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON);
    };
    // The target is chosen in order: the focused push button, the dialog's default id, the first
    // button styled as default, then IDOK. With focus in an edit, no default id and a default
    // button with id 5, the command is 5.
    if (f && f->parent == dialog && isPush(*f)) {
      target = focus;
      id = f->id;
    } else if (rec->defId) {
      id = rec->defId;
      target = GetDlgItem(dialog, static_cast<int>(id));
    } else {
      for (HWND c : rec->children) {
        RecordPtr cr = Find(c);
        if (cr && cr->kind == WndKind::Button && (cr->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
          target = c;
          id = cr->id;
          break;
        }
      }
      if (!target) target = GetDlgItem(dialog, IDOK);
    }
    if (target && !IsWindowEnabled(target)) {
      MessageBeep(0);
      return true;
    }
    // The target may be null, when no control has the chosen id; the command is still sent, so
    // OnOK runs even in a dialog without an OK button.
    Dispatch(dialog, WM_COMMAND, MAKEWPARAM(LOWORD(id), BN_CLICKED), reinterpret_cast<LPARAM>(target));
    return true;
  }
  if (msg.wParam == VK_ESCAPE) {
    // A missing Cancel button does not block Escape: IDCANCEL is sent with a null control.
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    if (cancel && !IsWindowEnabled(cancel)) {
      MessageBeep(0);
      return true;
    }
    Dispatch(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    return true;
  }
  return false;
}

namespace {

std::string TemplateLabel(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<ULONG_PTR>(name));
  return name ? name : "";
}

// Builds the dialog window and its controls; WM_INITDIALOG is the caller's.
HWND BuildDialog(const selvane_res::DialogTemplate* t, HWND parent, CWnd* attach, bool modal) {
  // Visibility is held back so that the window appears only after WM_INITDIALOG has filled it.
  // Callers test the template's own style for WS_VISIBLE.
  DWORD style = t->style & ~static_cast<DWORD>(WS_VISIBLE);
  bool child = (style & WS_CHILD) != 0;
  // A modal dialog runs as a top-level window even if its template says child.
  if (modal) style &= ~static_cast<DWORD>(WS_CHILD);
  int point = t->fontFace ? t->fontPointSize : 8;
  // Dialog units scale with the font: 6 by 13 pixels at 8 points, 9 by 20 at 12 points. Horizontal
  // units are quarters of the base and vertical ones eighths, so a 50 by 14 button at 8 points
  // measures 75 by 23 pixels.
  int baseX = std::max(1, MulDiv(6, point, 8));
  int baseY = std::max(1, MulDiv(13, point, 8));
  int x = MulDivDlu(t->x, baseX, 4), y = MulDivDlu(t->y, baseY, 8);
  int cx = MulDivDlu(t->cx, baseX, 4), cy = MulDivDlu(t->cy, baseY, 8);
  HWND dlg = CreateWindowRecord(t->exStyle, WC_DIALOG, t->caption ? t->caption : "", style, x, y, cx, cy,
                                parent, 0, attach, nullptr, false);
  if (!dlg) return nullptr;
  RecordPtr rec = Find(dlg);
  rec->isDialog = true;
  // Kept on the record because PlaceTopLevel converts the template position with them later.
  rec->baseX = baseX;
  rec->baseY = baseY;
  rec->font = DialogFont(t->fontFace, point, t->fontWeight, t->fontItalic != 0);
  if (QFont* f = FontOf(rec->font)) rec->widget->setFont(*f);
  rec->widget->resize(cx, cy);
  (void)child;
  for (int i = 0; i < t->itemCount; ++i) {
    const selvane_res::DialogItem& item = t->items[i];
    std::string text = item.text ? item.text : "";
    int ix = MulDivDlu(item.x, baseX, 4), iy = MulDivDlu(item.y, baseY, 8);
    int icx = MulDivDlu(item.cx, baseX, 4), icy = MulDivDlu(item.cy, baseY, 8);
    HWND c = CreateWindowRecord(item.exStyle, item.className, text, item.style | WS_CHILD, ix, iy, icx, icy, dlg,
                                item.id, nullptr, nullptr, false);
    // A control that cannot be created is skipped and the rest of the dialog is still built.
    if (!c) continue;
    SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(rec->font), FALSE);
    RecordPtr cr = Find(c);
    if (cr->kind == WndKind::Static && (item.style & SS_TYPEMASK) == SS_ICON) {
      // The icon is named by text if the item has any, otherwise by number. Without SS_CENTERIMAGE
      // the control takes 32 by 32 pixels, whatever size the template gave.
      HICON icon = item.text ? LoadIcon(nullptr, item.text) : LoadIcon(nullptr, MAKEINTRESOURCE(item.textNumber));
      SendMessage(c, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      if (!(item.style & SS_CENTERIMAGE)) cr->widget->resize(32, 32);
    }
  }
  return dlg;
}

// Picks the first child that is a tab stop, enabled and not hidden, and selects all text if it is
// an edit. Callers skip it when OnInitDialog returns FALSE, which means the dialog has set the
// focus itself.
void SetInitialFocus(HWND dlg) {
  RecordPtr rec = Find(dlg);
  if (!rec) return;
  for (HWND c : rec->children) {
    RecordPtr cr = Find(c);
    if (cr && (cr->style & WS_TABSTOP) && cr->widget && !cr->widget->isHidden() && cr->widget->isEnabled()) {
      cr->widget->setFocus(Qt::TabFocusReason);
      if (cr->kind == WndKind::Edit) SendMessage(c, EM_SETSEL, 0, -1);
      return;
    }
  }
}

void PlaceTopLevel(HWND dlg, const selvane_res::DialogTemplate* t) {
  RecordPtr rec = Find(dlg);
  if (!rec || !rec->widget) return;
  QWidget* w = rec->widget;
  QRect area;
  if (QWidget* owner = WidgetOf(rec->owner)) area = owner->frameGeometry();
  else if (QScreen* s = QGuiApplication::primaryScreen()) area = s->availableGeometry();
  if (area.isEmpty()) return;
  // A position of 0,0 counts as "not given" and centres the dialog like DS_CENTER. Otherwise the
  // position is an offset from the owner's corner, or the screen's without an owner: 20,16 at base
  // 6 by 13 adds 30,26 pixels, so an owner at 100,50 puts the dialog at 130,76.
  if ((t->style & DS_CENTER) || (t->x == 0 && t->y == 0)) {
    w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
  } else {
    w->move(area.topLeft() + QPoint(MulDiv(t->x, rec->baseX, 4), MulDiv(t->y, rec->baseY, 8)));
  }
}

}  // namespace

// Sends the template's stored messages to its controls in table order; entries for absent controls
// are skipped.
void ExecuteDlgInit(HWND dlg, const selvane_res::DialogTemplate* t) {
  for (int i = 0; i < t->initCount; ++i) {
    const selvane_res::DialogInit& init = t->init[i];
    HWND c = GetDlgItem(dlg, static_cast<int>(init.controlId));
    if (c) SendMessage(c, init.message, 0, reinterpret_cast<LPARAM>(init.text));
  }
}

}  // namespace selvane::mfc

using namespace selvane::mfc;

// ------------------------------------------------------------------ CDialog
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_pParentWnd(parent) {
  m_lpszTemplateName = MAKEINTRESOURCE(templateId);
  m_nIDHelp = templateId;
}

CDialog::CDialog(LPCSTR templateName, CWnd* parent) : m_pParentWnd(parent) {
  if (IS_INTRESOURCE(templateName)) {
    m_lpszTemplateName = templateName;
  } else {
    // The name is copied and the pointer aimed at the copy, so the caller's buffer need not
    // outlive the constructor.
    templateName_ = templateName ? templateName : "";
    m_lpszTemplateName = templateName_.c_str();
  }
}

CDialog::~CDialog() = default;

// The result travels back through Dispatch to DoModal or Create, where nonzero asks for the
// default initial focus.
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
  // Runs before UpdateData so that list contents from the template exist when the exchange selects
  // among them.
  if (const selvane_res::DialogTemplate* t = FindDialog(m_lpszTemplateName)) ExecuteDlgInit(m_hWnd, t);
  if (!UpdateData(FALSE)) {
    // Ending here marks the dialog as ended before DoModal starts its loop, so it is never shown.
    EndDialog(-1);
    return FALSE;
  }
  return TRUE;
}

void CDialog::OnOK() {
  // A failed save leaves the dialog open for the user to correct the entry.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::PreTranslateMessage(MSG* msg) { return HandleDialogKey(m_hWnd, *msg) ? TRUE : FALSE; }

// Returns the value given to EndDialog, or -1 if the template is missing, the window cannot be
// built or it goes away without a result.
INT_PTR CDialog::DoModal() {
  EnsureUi();
  if (!IsUiThread()) {
    INT_PTR r = -1;
    // r is captured by reference, so this needs RunOnUi to return only after the call has
    // finished.
    RunOnUi([&] { r = DoModal(); });
    return r;
  }
  InstallInputFilter();
  const selvane_res::DialogTemplate* t = FindDialog(m_lpszTemplateName);
  if (!t) {
    std::fprintf(stderr, "dialog template %s not found\n", TemplateLabel(m_lpszTemplateName).c_str());
    return -1;
  }
  // A dialog made without a parent is owned by the main window or the active one.
  HWND owner = m_pParentWnd ? TopLevelOf(m_pParentWnd->m_hWnd) : nullptr;
  if (!owner) {
    CWnd* main = AfxGetMainWnd();
    if (main && main != this && ::IsWindow(main->m_hWnd)) owner = TopLevelOf(main->m_hWnd);
  }
  if (!owner) owner = ::GetActiveWindow();
  HWND dlg = BuildDialog(t, owner, this, true);
  if (!dlg) return -1;
  RecordPtr rec = Find(dlg);
  PlaceTopLevel(dlg, t);
  LRESULT focus = Dispatch(dlg, WM_INITDIALOG, 0, 0);
  // Looked up again because a WM_INITDIALOG handler may have destroyed the window.
  rec = Find(dlg);
  if (!rec) return -1;
  QEventLoop loop;
  if (!rec->ended) {
    rec->loop = &loop;
    rec->widget->setWindowModality(Qt::ApplicationModal);
    rec->widget->show();
    if (!IsHeadless()) rec->widget->raise();
    rec->widget->activateWindow();
    if (focus) SetInitialFocus(dlg);
    // Copied under the lock and called later without it, so the hook does not run with the seams
    // locked.
    testing::ModalHook hook;
    {
      std::lock_guard<std::mutex> lock(GetSeams().lock);
      hook = GetSeams().modalHook;
    }
    if (hook) {
      // The zero timer fires once the loop is running. With the loop as context object it is
      // dropped if the loop dies first, and the dialog is looked up again in case it has already
      // ended.
      QTimer::singleShot(0, &loop, [hook, this, dlg] {
        RecordPtr r = Find(dlg);
        if (r && !r->ended) hook(*this);
      });
    }
    // Showing, activating or focusing can run handlers that end the dialog; entering the loop
    // after that would wait for an end that has already happened.
    if (!rec->ended) loop.exec(QEventLoop::DialogExec);
    // The loop lives on this stack frame, so the pointer must not outlast it.
    rec->loop = nullptr;
  }
  // Read before the window is destroyed. The alive test then skips windows that a handler has
  // already destroyed.
  INT_PTR result = rec->ended ? rec->result : -1;
  if (rec->alive) {
    if (rec->widget) rec->widget->hide();
    ::DestroyWindow(dlg);
  }
  return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCE(templateId), parent); }

// Modeless counterpart of DoModal: it returns once the window is set up and runs no loop. A null
// parent keeps the one given to the constructor.
BOOL CDialog::Create(LPCSTR templateName, CWnd* parent) {
  EnsureUi();
  if (!IsUiThread()) {
    BOOL r = FALSE;
    RunOnUi([&] { r = Create(templateName, parent); });
    return r;
  }
  InstallInputFilter();
  if (IS_INTRESOURCE(templateName)) {
    m_lpszTemplateName = templateName;
  } else {
    templateName_ = templateName ? templateName : "";
    m_lpszTemplateName = templateName_.c_str();
  }
  if (parent) m_pParentWnd = parent;
  const selvane_res::DialogTemplate* t = FindDialog(m_lpszTemplateName);
  if (!t) {
    std::fprintf(stderr, "dialog template %s not found\n", TemplateLabel(m_lpszTemplateName).c_str());
    return FALSE;
  }
  HWND parentHwnd = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  // A child template needs a parent window, so the main window stands in when none was given.
  if (!parentHwnd && (t->style & WS_CHILD)) {
    if (CWnd* main = AfxGetMainWnd()) parentHwnd = main->m_hWnd;
  }
  HWND dlg = BuildDialog(t, parentHwnd, this, false);
  if (!dlg) return FALSE;
  if (!(t->style & WS_CHILD)) PlaceTopLevel(dlg, t);
  LRESULT focus = Dispatch(dlg, WM_INITDIALOG, 0, 0);
  RecordPtr rec = Find(dlg);
  if (!rec) return FALSE;
  // Without WS_VISIBLE the dialog stays hidden and gets no initial focus; showing it is then up to
  // the caller.
  if (t->style & WS_VISIBLE) {
    rec->widget->show();
    if (focus) SetInitialFocus(dlg);
  }
  return TRUE;
}

void CDialog::MapDialogRect(LPRECT rect) const { ::MapDialogRect(m_hWnd, rect); }

// Moves along Qt's focus chain from the widget that has focus now, and does nothing when none has.
void CDialog::NextDlgCtrl() const {
  if (QWidget* w = QApplication::focusWidget()) w->nextInFocusChain()->setFocus(Qt::TabFocusReason);
}
void CDialog::PrevDlgCtrl() const {
  if (QWidget* w = QApplication::focusWidget()) w->previousInFocusChain()->setFocus(Qt::BacktabFocusReason);
}
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (!control) return;
  ::SetFocus(control->m_hWnd);
  // Selecting the text matches what SetInitialFocus does, so typing replaces the old entry.
  if (RecordPtr r = Find(control->m_hWnd); r && r->kind == WndKind::Edit) control->SendMessage(EM_SETSEL, 0, -1);
}
// WM_USER + 1 is the standard DM_SETDEFID message, and WM_USER, used by GetDefID, is DM_GETDEFID.
void CDialog::SetDefID(UINT id) { SendMessage(WM_USER + 1, id); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(SendMessage(WM_USER)); }
