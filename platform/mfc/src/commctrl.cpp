// Tooltip and toolbar controls. Their state lives on the UI thread (every
// message reaches them there). A tooltip shows through Qt's tooltips over the
// windows of its tools; a toolbar lays out tool buttons itself.
#include <QApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <map>
#include <vector>

#include <mfc/commctrl.h>
#include <mfc/testing.h>

#include "gdi_internal.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

// Keeps tooltip and toolbar state in two maps keyed by window handle and answers both kinds'
// messages in CommonProc; the CToolTipCtrl and CToolBarCtrl methods just pack arguments into
// messages. For a tooltip, a Qt event filter on the tool's window asks TipAt for the text under
// the mouse, and ResolveText may fetch it from the tool's owner with TTN_NEEDTEXT. For a toolbar,
// messages edit the button list and Layout pushes it into QToolButtons; clicks return through
// Clicked, which updates the list and notifies the target. CreateCommonWidget makes a window's
// entry and ForgetCommon drops it.
struct Tool {
  HWND hwnd = nullptr;
  // A plain number, or the handle of the covered window itself when flags has TTF_IDISHWND.
  // Together with hwnd it is the key by which tools are found, replaced and deleted.
  UINT_PTR id = 0;
  UINT flags = 0;
  // In the client coordinates of hwnd, right and bottom excluded. Not consulted for a TTF_IDISHWND
  // tool, which covers its whole window.
  RECT rect{0, 0, 0, 0};
  std::string text;
  // True when the text was given as LPSTR_TEXTCALLBACK: text is then ignored and the owner is
  // asked each time a tip is needed.
  bool callback = false;
};

struct TipState {
  std::vector<Tool> tools;
  bool active = true;
};

// The TBBUTTON is the authority on state and style; the widget is just its picture, rewritten by
// Layout. The widget is null for separators, and QPointer makes it null again if Qt deletes the
// button along with its parent.
struct BarButton {
  TBBUTTON b{};
  QPointer<QToolButton> widget;
};

struct BarState {
  std::vector<BarButton> buttons;
  std::vector<QIcon> images;
  // The width at which AddImages slices an image strip, and the icon size of the buttons. It must
  // be set before the images are added to affect the slicing.
  QSize bitmap{16, 15};
  QSize button{24, 22};
  DWORD exStyle = 0;
  HWND tips = nullptr;
  // Set by TB_SETPARENT. While null, notifications go to the toolbar's parent window, as
  // NotifyTarget decides.
  HWND notify = nullptr;
  int indent = 0;
};

// std::map keeps references to an entry valid while other windows are added, which callers holding
// a state across a nested window creation rely on. Indexing with [] makes a default entry for an
// unknown handle; find does not.
std::map<HWND, TipState>& Tips() {
  static std::map<HWND, TipState> m;
  return m;
}
std::map<HWND, BarState>& Bars() {
  static std::map<HWND, BarState> m;
  return m;
}

bool ToolMatches(const Tool& t, HWND hwnd, UINT_PTR id) { return t.hwnd == hwnd && t.id == id; }

// The pointer goes into the tool vector, so it holds just until a tool is added or removed. Null
// when the tooltip or the tool is unknown.
Tool* FindTool(HWND tip, HWND hwnd, UINT_PTR id) {
  auto it = Tips().find(tip);
  if (it == Tips().end()) return nullptr;
  for (Tool& t : it->second.tools)
    if (ToolMatches(t, hwnd, id)) return &t;
  return nullptr;
}

// The window a tool covers, and the part of it.
HWND ToolWindow(const Tool& t) { return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd; }

// Returns the stored text, or for a callback tool sends TTN_NEEDTEXT to the tool's hwnd and reads
// the reply. The owner may answer in three ways: a string pointer, a string resource id with
// hinst, or characters written into szText.
std::string ResolveText(HWND tip, const Tool& t) {
  if (!t.callback) return t.text;
  NMTTDISPINFO info{};
  info.hdr.hwndFrom = tip;
  info.hdr.idFrom = t.id;
  info.hdr.code = TTN_NEEDTEXT;
  info.uFlags = t.flags;
  info.lParam = 0;
  if (t.hwnd) Dispatch(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
  if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK) {
    // A small integer in the pointer is a resource id and must not be read as a string, so this
    // test comes before lpszText is used as text.
    if (IS_INTRESOURCE(info.lpszText)) {
      char buf[512];
      LoadString(info.hinst, static_cast<UINT>(reinterpret_cast<UINT_PTR>(info.lpszText)), buf, sizeof buf);
      return buf;
    }
    return info.lpszText;
  }
  // szText may be filled to its last byte without a terminator, so the length is bounded by the
  // array. An owner that does not answer leaves the zeroed structure, which gives an empty text.
  return std::string(info.szText, strnlen(info.szText, sizeof info.szText));
}

// The text any active tooltip shows over a point of a window ("" for none).
std::string TipAt(HWND window, QPoint p) {
  for (auto& [tip, state] : Tips()) {
    // A tooltip switched off by TTM_ACTIVATE, or whose window no longer exists, is passed over, so
    // a later tooltip on the same window can still answer.
    if (!state.active || !Find(tip)) continue;
    for (const Tool& t : state.tools) {
      if (ToolWindow(t) != window) continue;
      if (!(t.flags & TTF_IDISHWND)) {
        const RECT& r = t.rect;
        // Right and bottom are outside the tool: a rectangle from 0 to 24 covers x 0 to 23, so
        // neighbouring buttons do not both claim the shared edge. The first matching tool wins.
        if (p.x() < r.left || p.x() >= r.right || p.y() < r.top || p.y() >= r.bottom) continue;
      }
      return ResolveText(tip, t);
    }
  }
  return std::string();
}

// One shared filter serves the windows passed to Watch. It reacts to Qt's ToolTip event, looks the
// text up at that moment and shows it through QToolTip, so changed texts and rectangles need no
// further step to take effect.
class TipEvents : public QObject {
 public:
  static TipEvents* Instance() {
    static TipEvents* e = new TipEvents();
    return e;
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() != QEvent::ToolTip) return false;
    auto* w = qobject_cast<QWidget*>(obj);
    HWND h = w ? HandleOfWidget(w) : nullptr;
    if (!h) return false;
    auto* he = static_cast<QHelpEvent*>(ev);
    std::string text = TipAt(h, he->pos());
    // No tool under the mouse: a tip left from a neighbouring tool is hidden, and the event goes
    // on to Qt's normal handling.
    if (text.empty()) {
      QToolTip::hideText();
      return false;
    }
    QToolTip::showText(he->globalPos(), QString::fromUtf8(text.c_str()), w);
    return true;
  }
};

// Installing the same filter object twice on a widget does not make it run twice, so adding
// several tools over one window is fine. Does nothing while the window has no widget.
void Watch(HWND window) {
  if (QWidget* w = WidgetOf(window)) w->installEventFilter(TipEvents::Instance());
}

// ---------------------------------------------------------------- toolbar
class ToolbarWidget : public QWidget {
 public:
  explicit ToolbarWidget(QWidget* parent) : QWidget(parent) {}
};

bool IsSeparator(const TBBUTTON& b) { return (b.fsStyle & TBSTYLE_SEP) != 0; }

// A separator stores its width in iBitmap, where a button keeps its image index; zero or less
// gives 8 pixels.
int ItemWidth(const BarState& s, const TBBUTTON& b) {
  if (IsSeparator(b)) return b.iBitmap > 0 ? b.iBitmap : 8;
  return s.button.width();
}

// Walks the buttons from the left and adds up widths, a hidden one counting as 0. With indent 4, a
// 24 pixel button and an 8 pixel separator, the item at index 2 starts at x = 4 + 24 + 8 = 36. An
// index past the end gives an empty QRect.
QRect ItemRect(const BarState& s, size_t index) {
  int x = s.indent;
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    const TBBUTTON& b = s.buttons[i].b;
    int w = (b.fsState & TBSTATE_HIDDEN) ? 0 : ItemWidth(s, b);
    if (i == index) return QRect(x, 0, w, s.button.height());
    x += w;
  }
  return QRect();
}

// Rewrites the geometry, state and icon of the button widgets from the stored TBBUTTONs, and moves
// the tooltip rectangles along. Code that changes a button, the indent or a size calls it
// afterwards; an unknown handle is ignored.
void Layout(HWND bar) {
  auto it = Bars().find(bar);
  if (it == Bars().end()) return;
  BarState& s = it->second;
  HWND tips = s.tips;
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    BarButton& bb = s.buttons[i];
    QRect r = ItemRect(s, i);
    if (bb.widget) {
      bb.widget->setGeometry(r);
      bb.widget->setVisible(!(bb.b.fsState & TBSTATE_HIDDEN));
      bb.widget->setEnabled((bb.b.fsState & TBSTATE_ENABLED) != 0);
      // Checkable has to be set before checked, because Qt ignores setChecked on a button that is
      // not checkable.
      bb.widget->setCheckable((bb.b.fsStyle & TBSTYLE_CHECK) != 0);
      bb.widget->setChecked((bb.b.fsState & TBSTATE_CHECKED) != 0);
      bb.widget->setDown((bb.b.fsState & TBSTATE_PRESSED) != 0);
      int img = bb.b.iBitmap;
      // An image index outside the list gives an empty icon instead of reading past the vector.
      bb.widget->setIcon(img >= 0 && img < static_cast<int>(s.images.size()) ? s.images[static_cast<size_t>(img)]
                                                                           : QIcon());
      bb.widget->setIconSize(s.bitmap);
    }
    // The tool rectangle follows its button. QRect's right and bottom are the last pixel inside,
    // so 1 is added for RECT. A hidden button has width 0 and gets an empty rectangle, which TipAt
    // cannot hit.
    if (tips && !IsSeparator(bb.b)) {
      if (Tool* t = FindTool(tips, bar, static_cast<UINT_PTR>(bb.b.idCommand)))
        t->rect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    }
  }
}

void Clicked(HWND bar, int command);

// Creates the QToolButton for a stored button and, if the toolbar has a tooltip, registers a
// callback tool for it. Separators stay without a widget. The caller must run Layout afterwards,
// since neither position nor state is set here.
void MakeButtonWidget(HWND bar, BarButton& bb) {
  if (IsSeparator(bb.b)) return;
  QWidget* w = WidgetOf(bar);
  if (!w) return;
  auto* tb = new QToolButton(w);
  RecordPtr rec = Find(bar);
  tb->setAutoRaise(rec && (rec->style & TBSTYLE_FLAT));
  tb->setFocusPolicy(Qt::NoFocus);
  int command = bb.b.idCommand;
  // The lambda holds the handle and the command id rather than a reference or an index, because
  // both the vector and the positions in it change as buttons are inserted and deleted.
  QObject::connect(tb, &QToolButton::clicked, tb, [bar, command] { Clicked(bar, command); });
  tb->show();
  bb.widget = tb;
  // The tool belongs to the toolbar window, not to the QToolButton: Qt passes a tooltip event the
  // button leaves unhandled up to its parent, with the point mapped to the parent's coordinates.
  // The rectangle is empty until Layout fills it.
  if (BarState* s = &Bars()[bar]; s->tips) {
    auto& tools = Tips()[s->tips].tools;
    Tool t;
    t.hwnd = bar;
    t.id = static_cast<UINT_PTR>(command);
    t.callback = true;
    tools.push_back(t);
  }
}

// Finds the first non-separator with this command id, so a separator that carries the same number
// is not mistaken for a button. index is written just on success; the pointer lasts until the
// button vector changes.
BarButton* ByCommand(HWND bar, int command, size_t* index = nullptr) {
  auto it = Bars().find(bar);
  if (it == Bars().end()) return nullptr;
  for (size_t i = 0; i < it->second.buttons.size(); ++i)
    if (it->second.buttons[i].b.idCommand == command && !IsSeparator(it->second.buttons[i].b)) {
      if (index) *index = i;
      return &it->second.buttons[i];
    }
  return nullptr;
}

HWND NotifyTarget(HWND bar) {
  auto it = Bars().find(bar);
  if (it != Bars().end() && it->second.notify) return it->second.notify;
  RecordPtr rec = Find(bar);
  return rec ? rec->parent : nullptr;
}

// Updates the check state in the stored buttons, lays out again, then sends NM_CLICK and after it
// WM_COMMAND to the notify target. The state is changed first so that a handler asking
// TB_ISBUTTONCHECKED sees the result of the click.
void Clicked(HWND bar, int command) {
  size_t index = 0;
  BarButton* bb = ByCommand(bar, command, &index);
  if (!bb) return;
  BarState& s = Bars()[bar];
  BYTE style = bb->b.fsStyle;
  // Both bits must be set, since a plain TBSTYLE_CHECK button has one of them and toggles on its
  // own below.
  if ((style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) {
    // The group is the run of check-group buttons around this one.
    size_t first = index, last = index;
    while (first > 0 && (s.buttons[first - 1].b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) --first;
    while (last + 1 < s.buttons.size() && (s.buttons[last + 1].b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP)
      ++last;
    // Clears the whole run, then checks the clicked button, so one stays checked even if it
    // already was. With group buttons at 0 and 1, a separator at 2 and another group button at 3,
    // a click on 1 touches 0 and 1.
    for (size_t i = first; i <= last; ++i) s.buttons[i].b.fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
    s.buttons[index].b.fsState |= TBSTATE_CHECKED;
  } else if (style & TBSTYLE_CHECK) {
    s.buttons[index].b.fsState ^= TBSTATE_CHECKED;
  }
  DWORD_PTR data = s.buttons[index].b.dwData;
  // Qt has already toggled a checkable button by the time clicked arrives; Layout sets the widget
  // back to what the stored state says.
  Layout(bar);
  HWND target = NotifyTarget(bar);
  RecordPtr rec = Find(bar);
  if (!target || !rec) return;
  NMMOUSE nm{};
  nm.hdr.hwndFrom = bar;
  nm.hdr.idFrom = rec->id;
  nm.hdr.code = NM_CLICK;
  nm.dwItemSpec = static_cast<DWORD_PTR>(command);
  nm.dwItemData = data;
  QRect r = ItemRect(s, index);
  nm.pt = POINT{r.center().x(), r.center().y()};
  nm.dwHitInfo = 0;
  Dispatch(target, WM_NOTIFY, rec->id, reinterpret_cast<LPARAM>(&nm));
  // The NM_CLICK handler may have destroyed the toolbar, so it is looked up again before the
  // command is sent on its behalf.
  if (Find(bar)) Dispatch(target, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), reinterpret_cast<LPARAM>(bar));
}

// Cuts a strip of count equal images out of the bitmap and appends them as icons. Returns the
// index of the first new image, or -1 for a null or unreadable bitmap or a count of zero or less.
// owned tells it to delete the bitmap when done.
int AddImages(BarState& s, int count, HBITMAP bitmap, bool owned) {
  int first = static_cast<int>(s.images.size());
  BITMAP bm{};
  if (!bitmap || !GetObject(bitmap, sizeof bm, &bm) || count <= 0) return -1;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  int w = s.bitmap.width();
  // If the configured width does not fit count times, the strip is divided evenly: 4 images of 16
  // would need 64 pixels, so a strip of 48 is cut into pieces of 12.
  if (w <= 0 || w * count > bm.bmWidth) w = bm.bmWidth / count;
  for (int i = 0; i < count; ++i) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks for the rows from top to bottom, the order in which QImage reads
    // them.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<BYTE> bits(static_cast<size_t>(bm.bmWidth) * bm.bmHeight * 4);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), bits.data(), &bi, DIB_RGB_COLORS);
    // This QImage merely wraps the bits buffer, which dies at the end of the pass. The copy call
    // below makes an image with its own pixels, so the icon does not depend on the buffer.
    QImage whole(bits.data(), bm.bmWidth, bm.bmHeight, bm.bmWidth * 4, QImage::Format_RGB32);
    s.images.push_back(QIcon(QPixmap::fromImage(whole.copy(i * w, 0, w, bm.bmHeight))));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  if (owned) DeleteObject(bitmap);
  return first;
}

}  // namespace

WndKind CommonKindOfClass(const char* c) {
  if (!strcasecmp(c, TOOLTIPS_CLASS)) return WndKind::ToolTip;
  if (!strcasecmp(c, TOOLBARCLASSNAME)) return WndKind::Toolbar;
  return WndKind::Generic;
}

// Makes the state entry and the widget for a tooltip or a toolbar. The entry is reset even if one
// exists, so a handle used again starts without old tools or buttons.
QWidget* CreateCommonWidget(WindowRecord& rec, QWidget* parent) {
  if (rec.kind == WndKind::ToolTip) {
    Tips()[rec.hwnd] = TipState{};
    rec.style &= ~WS_VISIBLE;  // shown only through Qt's tooltips
    // Created without a parent and left hidden; it gives the tooltip window a widget for its
    // record, while the given parent is ignored.
    return new QWidget(nullptr);
  }
  auto* w = new ToolbarWidget(parent);
  BarState& s = Bars()[rec.hwnd];
  s = BarState{};
  if (rec.style & TBSTYLE_TOOLTIPS) {
    HWND owner = parent ? HandleOfWidget(parent) : nullptr;
    // A toolbar with TBSTYLE_TOOLTIPS gets its own tooltip window before its first button is
    // added, so MakeButtonWidget finds it and registers a tool per button.
    HWND tip = CreateWindowRecord(0, TOOLTIPS_CLASS, "", WS_POPUP, 0, 0, 0, 0, owner, 0, nullptr, nullptr, false);
    Bars()[rec.hwnd].tips = tip;
    HWND bar = rec.hwnd;
    // The record receives its widget after this function returns, so Watch would find none yet.
    // Posting it delays the filter until creation is over.
    PostToUi([bar] { Watch(bar); });
  }
  return w;
}

void ForgetCommon(HWND hWnd) {
  Tips().erase(hWnd);
  Bars().erase(hWnd);
}

// Answers a message for a tooltip or toolbar. True means handled, with the reply in result; false
// leaves the message to the caller. The form "return result = X, true" sets the reply and then
// returns true.
bool CommonProc(WindowRecord& rec, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  HWND h = rec.hwnd;
  if (rec.kind == WndKind::ToolTip) {
    TipState& s = Tips()[h];
    auto* ti = reinterpret_cast<TOOLINFO*>(lParam);
    switch (message) {
      case TTM_ACTIVATE: s.active = wParam != 0; result = 0; return true;
      case TTM_ADDTOOL: {
        if (!ti) return result = FALSE, true;
        Tool t;
        t.hwnd = ti->hwnd;
        t.id = ti->uId;
        t.flags = ti->uFlags;
        t.rect = ti->rect;
        // LPSTR_TEXTCALLBACK is a marker value, not an address, so it is recognised before the
        // pointer is examined or read.
        t.callback = ti->lpszText == LPSTR_TEXTCALLBACK;
        if (!t.callback && ti->lpszText) {
          if (IS_INTRESOURCE(ti->lpszText)) {
            char buf[512];
            LoadString(ti->hinst, static_cast<UINT>(reinterpret_cast<UINT_PTR>(ti->lpszText)), buf, sizeof buf);
            t.text = buf;
          } else {
            t.text = ti->lpszText;
          }
        }
        // Adding a tool with the same hwnd and id replaces the earlier one, so a key stays unique
        // and FindTool has one answer.
        s.tools.erase(std::remove_if(s.tools.begin(), s.tools.end(),
                                     [&](const Tool& o) { return ToolMatches(o, t.hwnd, t.id); }),
                      s.tools.end());
        s.tools.push_back(t);
        Watch(ToolWindow(t));
        result = TRUE;
        return true;
      }
      case TTM_DELTOOL:
        if (ti)
          s.tools.erase(std::remove_if(s.tools.begin(), s.tools.end(),
                                       [&](const Tool& o) { return ToolMatches(o, ti->hwnd, ti->uId); }),
                        s.tools.end());
        result = 0;
        return true;
      case TTM_NEWTOOLRECT:
        if (ti)
          if (Tool* t = FindTool(h, ti->hwnd, ti->uId)) t->rect = ti->rect;
        result = 0;
        return true;
      case TTM_UPDATETIPTEXT:
        if (ti)
          if (Tool* t = FindTool(h, ti->hwnd, ti->uId)) {
            // Switches the tool between asking its owner and holding its own copy of the text; the
            // caller's string is not needed after the message.
            t->callback = ti->lpszText == LPSTR_TEXTCALLBACK;
            t->text = !t->callback && ti->lpszText && !IS_INTRESOURCE(ti->lpszText) ? ti->lpszText : "";
          }
        result = 0;
        return true;
      case TTM_GETTEXT:
        if (ti && ti->lpszText) {
          Tool* t = FindTool(h, ti->hwnd, ti->uId);
          std::string text = t ? ResolveText(h, *t) : std::string();
          // wParam is the size of the caller's buffer, terminator included; 0 stands for 80 bytes.
          // strncpy pads the rest with zeros, so the buffer must really be that large.
          size_t room = wParam ? static_cast<size_t>(wParam) : 80;
          std::strncpy(ti->lpszText, text.c_str(), room - 1);
          ti->lpszText[room - 1] = 0;
        }
        result = 0;
        return true;
      case TTM_GETTOOLINFO:
        if (ti)
          if (Tool* t = FindTool(h, ti->hwnd, ti->uId)) {
            ti->uFlags = t->flags;
            ti->rect = t->rect;
            return result = TRUE, true;
          }
        result = FALSE;
        return true;
      case TTM_GETTOOLCOUNT: result = static_cast<LRESULT>(s.tools.size()); return true;
      case TTM_RELAYEVENT:  // Qt's own tooltip events do the showing
      case TTM_SETDELAYTIME:
      case TTM_POP: result = 0; return true;
      case TTM_SETMAXTIPWIDTH: result = -1; return true;
      default: return false;
    }
  }
  if (rec.kind != WndKind::Toolbar) return false;
  BarState& s = Bars()[h];
  auto byId = [&](WPARAM id) { return ByCommand(h, static_cast<int>(id)); };
  // Sets or clears one state bit of the button with this command id, then lays out so the widget
  // follows. FALSE means there is no such button.
  auto setState = [&](WPARAM id, BYTE bit, bool on) {
    BarButton* b = byId(id);
    if (!b) return FALSE;
    if (on) b->b.fsState |= bit;
    else b->b.fsState &= static_cast<BYTE>(~bit);
    Layout(h);
    return TRUE;
  };
  // Gives TRUE or FALSE, or -1 for an unknown command id; callers have to compare with TRUE, since
  // -1 also counts as true.
  auto hasState = [&](WPARAM id, BYTE bit) -> LRESULT {
    BarButton* b = byId(id);
    return b ? ((b->b.fsState & bit) ? TRUE : FALSE) : -1;
  };
  switch (message) {
    case TB_ENABLEBUTTON: result = setState(wParam, TBSTATE_ENABLED, LOWORD(lParam) != 0); return true;
    case TB_CHECKBUTTON: result = setState(wParam, TBSTATE_CHECKED, LOWORD(lParam) != 0); return true;
    case TB_PRESSBUTTON: result = setState(wParam, TBSTATE_PRESSED, LOWORD(lParam) != 0); return true;
    case TB_HIDEBUTTON: result = setState(wParam, TBSTATE_HIDDEN, LOWORD(lParam) != 0); return true;
    case TB_INDETERMINATE: result = setState(wParam, TBSTATE_INDETERMINATE, LOWORD(lParam) != 0); return true;
    case TB_ISBUTTONENABLED: result = hasState(wParam, TBSTATE_ENABLED); return true;
    case TB_ISBUTTONCHECKED: result = hasState(wParam, TBSTATE_CHECKED); return true;
    case TB_ISBUTTONPRESSED: result = hasState(wParam, TBSTATE_PRESSED); return true;
    case TB_ISBUTTONHIDDEN: result = hasState(wParam, TBSTATE_HIDDEN); return true;
    case TB_SETSTATE: {
      BarButton* b = byId(wParam);
      if (b) b->b.fsState = static_cast<BYTE>(LOWORD(lParam));
      Layout(h);
      result = b ? TRUE : FALSE;
      return true;
    }
    case TB_GETSTATE: {
      BarButton* b = byId(wParam);
      result = b ? b->b.fsState : -1;
      return true;
    }
    case TB_ADDBITMAP: {
      auto* ab = reinterpret_cast<TBADDBITMAP*>(lParam);
      if (!ab) return result = -1, true;
      HBITMAP bmp = nullptr;
      bool owned = false;
      // Without an instance, nID is a bitmap handle that stays the caller's. Otherwise it is a
      // resource id, and the bitmap loaded from it is ours to delete. For HINST_COMMCTRL no bitmap
      // is loaded and the reply is -1.
      if (!ab->hInst) {
        bmp = reinterpret_cast<HBITMAP>(ab->nID);
      } else if (ab->hInst != HINST_COMMCTRL) {
        bmp = LoadBitmap(ab->hInst, MAKEINTRESOURCE(ab->nID));
        owned = true;
      }
      result = AddImages(s, static_cast<int>(wParam), bmp, owned);
      return true;
    }
    case TB_ADDBUTTONS:
    case TB_INSERTBUTTON: {
      auto* buttons = reinterpret_cast<TBBUTTON*>(lParam);
      if (!buttons) return result = FALSE, true;
      int count = message == TB_ADDBUTTONS ? static_cast<int>(wParam) : 1;
      // An insert position past the end is cut to the end: inserting at 9 into 5 buttons puts the
      // new one at 5. InsertButton(-1) becomes a huge unsigned number and so appends too.
      size_t at = message == TB_ADDBUTTONS ? s.buttons.size() : std::min<size_t>(wParam, s.buttons.size());
      for (int i = 0; i < count; ++i) {
        BarButton bb;
        bb.b = buttons[i];
        // Position at + i keeps the buttons in the caller's order. The widget is made from the
        // element already in the vector, so that its pointer is stored there and not in the local
        // copy.
        Bars()[h].buttons.insert(Bars()[h].buttons.begin() + static_cast<std::ptrdiff_t>(at + i), bb);
        MakeButtonWidget(h, Bars()[h].buttons[at + i]);
      }
      Layout(h);
      result = TRUE;
      return true;
    }
    case TB_DELETEBUTTON: {
      if (wParam >= s.buttons.size()) return result = FALSE, true;
      // A copy, because the command id and the widget are still needed around the erase. The
      // button's tool leaves the tooltip too, or its text would keep showing over the old place.
      BarButton bb = s.buttons[wParam];
      if (s.tips) {
        auto& tools = Tips()[s.tips].tools;
        tools.erase(std::remove_if(tools.begin(), tools.end(),
                                   [&](const Tool& t) {
                                     return t.hwnd == h && t.id == static_cast<UINT_PTR>(bb.b.idCommand);
                                   }),
                    tools.end());
      }
      // deleteLater rather than delete: the program may remove a button while handling that
      // button's own click, when Qt is still inside its signal.
      if (bb.widget) bb.widget->deleteLater();
      s.buttons.erase(s.buttons.begin() + static_cast<std::ptrdiff_t>(wParam));
      Layout(h);
      result = TRUE;
      return true;
    }
    case TB_GETBUTTON: {
      auto* out = reinterpret_cast<TBBUTTON*>(lParam);
      if (wParam >= s.buttons.size() || !out) return result = FALSE, true;
      *out = s.buttons[wParam].b;
      result = TRUE;
      return true;
    }
    case TB_BUTTONCOUNT: result = static_cast<LRESULT>(s.buttons.size()); return true;
    case TB_COMMANDTOINDEX: {
      size_t index = 0;
      result = ByCommand(h, static_cast<int>(wParam), &index) ? static_cast<LRESULT>(index) : -1;
      return true;
    }
    case TB_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (wParam >= s.buttons.size() || !r) return result = FALSE, true;
      QRect q = ItemRect(s, wParam);
      *r = RECT{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
      result = TRUE;
      return true;
    }
    case TB_GETRECT: {
      size_t index = 0;
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || !ByCommand(h, static_cast<int>(wParam), &index)) return result = FALSE, true;
      QRect q = ItemRect(s, index);
      *r = RECT{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
      result = TRUE;
      return true;
    }
    case TB_BUTTONSTRUCTSIZE:
    case TB_AUTOSIZE:
    case TB_SETMAXTEXTROWS: result = 0; return true;
    case TB_SETBUTTONSIZE:
      // A button is not made smaller than its bitmap: with a 16 by 15 bitmap, asking for 10 by 30
      // gives 16 by 30.
      s.button = QSize(std::max<int>(LOWORD(lParam), s.bitmap.width()), std::max<int>(HIWORD(lParam), s.bitmap.height()));
      Layout(h);
      result = TRUE;
      return true;
    case TB_SETBITMAPSIZE:
      s.bitmap = QSize(LOWORD(lParam), HIWORD(lParam));
      // A larger bitmap makes the buttons grow but a smaller one does not shrink them: from 24 by
      // 22, a 32 by 16 bitmap gives 32 by 22.
      s.button = QSize(std::max(s.button.width(), s.bitmap.width()), std::max(s.button.height(), s.bitmap.height()));
      Layout(h);
      result = TRUE;
      return true;
    case TB_GETBUTTONSIZE: result = MAKELONG(s.button.width(), s.button.height()); return true;
    case TB_SETEXTENDEDSTYLE: {
      DWORD old = s.exStyle;
      s.exStyle = static_cast<DWORD>(lParam);
      result = static_cast<LRESULT>(old);
      return true;
    }
    case TB_GETEXTENDEDSTYLE: result = static_cast<LRESULT>(s.exStyle); return true;
    case TB_GETTOOLTIPS: result = reinterpret_cast<LRESULT>(s.tips); return true;
    case TB_SETTOOLTIPS: s.tips = reinterpret_cast<HWND>(wParam); result = 0; return true;
    case TB_SETPARENT: {
      // Read before the change, so the reply is the window that got the notifications until now,
      // even when that was the parent by default. A null wParam goes back to the parent.
      HWND old = NotifyTarget(h);
      s.notify = reinterpret_cast<HWND>(wParam);
      result = reinterpret_cast<LRESULT>(old);
      return true;
    }
    case TB_SETINDENT: s.indent = static_cast<int>(wParam); Layout(h); result = TRUE; return true;
    case TB_SETSTYLE: rec.style = static_cast<DWORD>(lParam); result = 0; return true;
    case TB_GETSTYLE: result = static_cast<LRESULT>(rec.style & 0xFFFF); return true;
    case WM_COMMAND:
    case WM_NOTIFY:
      // What a child window (a combo over a separator) reports goes on to the toolbar's parent.
      if (HWND target = NotifyTarget(h)) result = Dispatch(target, message, wParam, lParam);
      return true;
    default: return false;
  }
}

}  // namespace selvane::mfc

using namespace selvane::mfc;

namespace selvane::mfc::testing {
// Gives the text a tooltip would show at a point in the window's client coordinates. The local is
// filled by reference on the UI thread, so this relies on RunOnUi having finished the call when it
// returns.
std::string ToolTipAt(HWND window, int x, int y) {
  std::string text;
  RunOnUi([&] { text = TipAt(window, QPoint(x, y)); });
  return text;
}
}  // namespace selvane::mfc::testing

// ---------------------------------------------------------------- CToolTipCtrl
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  return CreateEx(0, TOOLTIPS_CLASS, "", WS_POPUP | style, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr, nullptr);
}

namespace {
// Builds the key and data for a tool. With a rectangle the key is the window and id; without one
// it becomes the window's parent and the window's own handle, and the id argument is dropped.
TOOLINFO Info(CWnd* wnd, UINT_PTR id, LPCSTR text, LPCRECT rect) {
  TOOLINFO ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  ti.lpszText = const_cast<LPSTR>(text);
  if (rect) ti.rect = *rect;
  else if (wnd) {
    // No rectangle: the whole window is the tool.
    ti.uFlags = TTF_IDISHWND;
    ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
    // The parent is the owner that a text callback asks; a window without a parent is its own
    // owner.
    ti.hwnd = ::GetParent(wnd->m_hWnd) ? ::GetParent(wnd->m_hWnd) : wnd->m_hWnd;
  }
  return ti;
}
}  // namespace

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCSTR text, LPCRECT rect, UINT_PTR id) {
  if (!wnd) return FALSE;
  TOOLINFO ti = Info(wnd, id, text, rect);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}
// The loaded string lives until the nested call returns, which is long enough because TTM_ADDTOOL
// copies the text.
BOOL CToolTipCtrl::AddTool(CWnd* wnd, UINT textId, LPCRECT rect, UINT_PTR id) {
  CString text;
  text.LoadString(textId);
  return AddTool(wnd, text.GetString(), rect, id);
}
void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
  TOOLINFO ti = Info(wnd, id, nullptr, nullptr);
  // A nonzero id means a tool added with a rectangle, so the whole-window key that Info built is
  // put back to window and id. With id 0 the whole-window tool is removed.
  if (id) {
    ti.uFlags = 0;
    ti.uId = id;
    ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  }
  SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}
// Addresses the tool by window and id as given, the key that AddTool stores when it has a
// rectangle.
void CToolTipCtrl::UpdateTipText(LPCSTR text, CWnd* wnd, UINT_PTR id) {
  TOOLINFO ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  ti.lpszText = const_cast<LPSTR>(text);
  SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::GetText(CString& text, CWnd* wnd, UINT_PTR id) const {
  char buf[1024] = {0};
  TOOLINFO ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  ti.lpszText = buf;
  // The buffer size goes in wParam; without it the control would cut the text at 79 bytes. For an
  // unknown tool the text comes back empty.
  SendMessage(TTM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(&ti));
  text = buf;
}
void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR id, LPCRECT rect) {
  TOOLINFO ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
  ti.uId = id;
  if (rect) ti.rect = *rect;
  SendMessage(TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&ti));
}
void CToolTipCtrl::RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
void CToolTipCtrl::Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
int CToolTipCtrl::GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
void CToolTipCtrl::SetDelayTime(UINT delay) { SendMessage(TTM_SETDELAYTIME, 0, static_cast<LPARAM>(delay)); }
int CToolTipCtrl::SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
void CToolTipCtrl::Pop() { SendMessage(TTM_POP); }

// ---------------------------------------------------------------- CToolBarCtrl
BOOL CToolBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(TOOLBARCLASSNAME, "", style | WS_CHILD, rect, parent, id);
}
int CToolBarCtrl::AddBitmap(int count, UINT bitmapId) {
  TBADDBITMAP ab{reinterpret_cast<HINSTANCE>(1), bitmapId};  // the program's own BITMAP resource
  return static_cast<int>(SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&ab)));
}
int CToolBarCtrl::AddBitmap(int count, CBitmap* bitmap) {
  // A null bitmap is sent as handle 0, which the control answers with -1. The CBitmap keeps
  // ownership of its handle.
  TBADDBITMAP ab{nullptr, bitmap ? reinterpret_cast<UINT_PTR>(bitmap->m_hObject) : 0};
  return static_cast<int>(SendMessage(TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&ab)));
}
BOOL CToolBarCtrl::AddButtons(int count, LPTBBUTTON buttons) {
  return static_cast<BOOL>(SendMessage(TB_ADDBUTTONS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(buttons)));
}
BOOL CToolBarCtrl::InsertButton(int index, LPTBBUTTON button) {
  return static_cast<BOOL>(SendMessage(TB_INSERTBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button)));
}
BOOL CToolBarCtrl::DeleteButton(int index) { return static_cast<BOOL>(SendMessage(TB_DELETEBUTTON, index)); }
BOOL CToolBarCtrl::GetButton(int index, LPTBBUTTON button) const {
  return static_cast<BOOL>(SendMessage(TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(button)));
}
int CToolBarCtrl::GetButtonCount() const { return static_cast<int>(SendMessage(TB_BUTTONCOUNT)); }
// An unknown id gives -1, which as a UINT is the largest value; compare with that and not with a
// negative number.
UINT CToolBarCtrl::CommandToIndex(UINT id) const { return static_cast<UINT>(SendMessage(TB_COMMANDTOINDEX, id)); }
BOOL CToolBarCtrl::EnableButton(int id, BOOL enable) {
  return static_cast<BOOL>(SendMessage(TB_ENABLEBUTTON, static_cast<WPARAM>(id), MAKELPARAM(enable, 0)));
}
BOOL CToolBarCtrl::CheckButton(int id, BOOL check) {
  return static_cast<BOOL>(SendMessage(TB_CHECKBUTTON, static_cast<WPARAM>(id), MAKELPARAM(check, 0)));
}
BOOL CToolBarCtrl::PressButton(int id, BOOL press) {
  return static_cast<BOOL>(SendMessage(TB_PRESSBUTTON, static_cast<WPARAM>(id), MAKELPARAM(press, 0)));
}
BOOL CToolBarCtrl::HideButton(int id, BOOL hide) {
  return static_cast<BOOL>(SendMessage(TB_HIDEBUTTON, static_cast<WPARAM>(id), MAKELPARAM(hide, 0)));
}
// The comparison with TRUE turns the -1 for an unknown button into FALSE. The three queries below
// do the same.
BOOL CToolBarCtrl::IsButtonEnabled(int id) const { return SendMessage(TB_ISBUTTONENABLED, static_cast<WPARAM>(id)) == TRUE; }
BOOL CToolBarCtrl::IsButtonChecked(int id) const { return SendMessage(TB_ISBUTTONCHECKED, static_cast<WPARAM>(id)) == TRUE; }
BOOL CToolBarCtrl::IsButtonPressed(int id) const { return SendMessage(TB_ISBUTTONPRESSED, static_cast<WPARAM>(id)) == TRUE; }
BOOL CToolBarCtrl::IsButtonHidden(int id) const { return SendMessage(TB_ISBUTTONHIDDEN, static_cast<WPARAM>(id)) == TRUE; }
BOOL CToolBarCtrl::SetState(int id, UINT state) {
  return static_cast<BOOL>(SendMessage(TB_SETSTATE, static_cast<WPARAM>(id), MAKELPARAM(state, 0)));
}
int CToolBarCtrl::GetState(int id) const { return static_cast<int>(SendMessage(TB_GETSTATE, static_cast<WPARAM>(id))); }
BOOL CToolBarCtrl::GetItemRect(int index, LPRECT rect) const {
  return static_cast<BOOL>(SendMessage(TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
}
BOOL CToolBarCtrl::GetRect(int id, LPRECT rect) const {
  return static_cast<BOOL>(SendMessage(TB_GETRECT, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(rect)));
}
BOOL CToolBarCtrl::SetButtonSize(CSize size) {
  return static_cast<BOOL>(SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(size.cx, size.cy)));
}
BOOL CToolBarCtrl::SetBitmapSize(CSize size) {
  return static_cast<BOOL>(SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(size.cx, size.cy)));
}
CSize CToolBarCtrl::GetButtonSize() const {
  DWORD v = static_cast<DWORD>(SendMessage(TB_GETBUTTONSIZE));
  return CSize(LOWORD(v), HIWORD(v));
}
void CToolBarCtrl::SetButtonStructSize(int size) { SendMessage(TB_BUTTONSTRUCTSIZE, static_cast<WPARAM>(size)); }
void CToolBarCtrl::AutoSize() { SendMessage(TB_AUTOSIZE); }
DWORD CToolBarCtrl::SetExtendedStyle(DWORD style) {
  return static_cast<DWORD>(SendMessage(TB_SETEXTENDEDSTYLE, 0, static_cast<LPARAM>(style)));
}
DWORD CToolBarCtrl::GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(TB_GETEXTENDEDSTYLE)); }
CToolTipCtrl* CToolBarCtrl::GetToolTips() const {
  HWND tip = reinterpret_cast<HWND>(SendMessage(TB_GETTOOLTIPS));
  return tip ? static_cast<CToolTipCtrl*>(CWnd::FromHandle(tip)) : nullptr;
}
void CToolBarCtrl::SetToolTips(CToolTipCtrl* tip) {
  SendMessage(TB_SETTOOLTIPS, reinterpret_cast<WPARAM>(tip ? tip->m_hWnd : nullptr));
}
BOOL CToolBarCtrl::SetIndent(int indent) { return static_cast<BOOL>(SendMessage(TB_SETINDENT, static_cast<WPARAM>(indent))); }
// Redirects the click notifications and the forwarded child messages to owner; null hands them
// back to the toolbar's parent.
void CToolBarCtrl::SetOwner(CWnd* owner) { SendMessage(TB_SETPARENT, reinterpret_cast<WPARAM>(owner ? owner->m_hWnd : nullptr)); }
