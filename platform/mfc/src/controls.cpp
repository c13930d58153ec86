// The standard control classes on Qt widgets: their widgets, their messages and
// the notifications they send to their direct parent.
#include <QApplication>
#include <QMouseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QStyleOptionTabWidgetFrame>
#include <QStyle>
#include <QStylePainter>
#include <QTabBar>

#include <algorithm>
#include <cstring>
#include <strings.h>

#include <mfc/gdi.h>
#include <mfc/wnd.h>

#include "gdi_internal.h"
#include "text_util.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

// Turns window records of the standard control kinds into Qt widgets and translates between window
// messages and Qt. CreateControlWidget picks a widget from kind and style and connects its
// signals, whose handlers look the record up by handle and notify the parent. ControlProc answers
// messages: edit text, list items and check marks live in Qt, while ranges and positions of
// progress bars and trackbars live in the record and are pushed out by ApplyProgress and
// ApplySlider. Quiet marks changes made by the program, so handlers that test it do not report
// them.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
// Text crosses into the message world as UTF-8, so lengths reported to callers, such as the reply
// to CB_GETLBTEXTLEN, count bytes and not characters.
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Raises the record's quiet counter for its own lifetime. A counter and not a flag, so nested uses
// stay quiet until the outermost ends. It keeps a reference, so the record must outlive it.
struct Quiet {
  explicit Quiet(WindowRecord& r) : rec(r) { ++rec.quietNotify; }
  ~Quiet() { --rec.quietNotify; }
  WindowRecord& rec;
};

void Notify(HWND h, UINT code) {
  RecordPtr rec = Find(h);
  if (rec) NotifyParent(*rec, code);
}

// Sends a WM_NOTIFY with a bare NMHDR to the parent, unless the record is quiet or has no parent.
// The header is on the stack, so the receiver may use it just during the call.
void NotifyCode(HWND h, UINT code) {
  RecordPtr rec = Find(h);
  if (!rec || rec->quietNotify || !rec->parent) return;
  NMHDR nm{h, rec->id, code};
  Dispatch(rec->parent, WM_NOTIFY, rec->id, reinterpret_cast<LPARAM>(&nm));
}

DWORD ButtonType(const WindowRecord& rec) { return rec.style & BS_TYPEMASK; }

// The style bits mean something else for other window classes, so the kind is checked together
// with the type.
bool IsRadio(const WindowRecord& rec) {
  DWORD t = ButtonType(rec);
  return rec.kind == WndKind::Button && (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON);
}

// The WS_GROUP group of a control among its siblings, in creation order.
std::vector<HWND> GroupOf(HWND h) {
  RecordPtr rec = Find(h);
  if (!rec) return {};
  RecordPtr parent = Find(rec->parent);
  // Without a known parent there are no siblings to search, so the control is a group of its own.
  if (!parent) return {h};
  const auto& kids = parent->children;
  auto it = std::find(kids.begin(), kids.end(), h);
  if (it == kids.end()) return {h};
  size_t i = static_cast<size_t>(it - kids.begin());
  size_t start = i;
  // Walks back to the nearest control with WS_GROUP, the control itself included, or to the first
  // child. With A(group) B C D(group) E, starting from C stops at A, and the loop below collects
  // A, B and C.
  while (start > 0) {
    RecordPtr r = Find(kids[start]);
    if (r && (r->style & WS_GROUP)) break;
    --start;
  }
  std::vector<HWND> out;
  for (size_t k = start; k < kids.size(); ++k) {
    RecordPtr r = Find(kids[k]);
    if (!r) continue;
    // The first control's own WS_GROUP opens the group; the next one with that style opens another
    // and ends this one.
    if (k > start && (r->style & WS_GROUP)) break;
    out.push_back(kids[k]);
  }
  return out;
}

// Removes the mnemonic marks from a caption: "&File" becomes "File" and "A && B" becomes "A & B".
// A single & at the end is dropped.
std::string StripPrefix(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// ---------------------------------------------------------------- widget classes
class PushButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
};

// A BS_OWNERDRAW button: its parent draws it (WM_DRAWITEM) into the button's
// surface whenever its state changes or it is invalidated.
class OwnerDrawButton : public QPushButton {
 public:
  // Press and release change how the button should look without the parent hearing of it, so both
  // ask for a fresh drawing.
  explicit OwnerDrawButton(QWidget* parent) : QPushButton(parent) {
    connect(this, &QAbstractButton::pressed, this, [this] { Redraw(); });
    connect(this, &QAbstractButton::released, this, [this] { Redraw(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    HWND h = HandleOfWidget(this);
    if (!Find(h)) return;
    ActiveWidgetGuard guard(this);
    // Refresh brings the surface up to date first; PaintSelfDrawn then gets an empty drawing
    // callback, as the content has been drawn already.
    Refresh();
    PaintSelfDrawn(h, this, [](HDC) {});
  }

 public:
  // Has the parent draw the button through WM_DRAWITEM. Besides paintEvent, the record's refresh
  // callback runs it, so the surface can be renewed without a paint event.
  void Refresh() {
    HWND h = HandleOfWidget(this);
    RecordPtr rec = Find(h);
    if (!rec) return;
    RefreshSelfDrawn(h, this, [&](HDC dc) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_BUTTON;
      dis.CtlID = rec->id;
      dis.itemAction = ODA_DRAWENTIRE;
      // The state flags are read from the widget at the moment of drawing, so they match what the
      // user sees even if several changes came before one redraw.
      if (isDown()) dis.itemState |= ODS_SELECTED;
      if (hasFocus()) dis.itemState |= ODS_FOCUS;
      if (!isEnabled()) dis.itemState |= ODS_DISABLED;
      dis.hwndItem = h;
      dis.hDC = dc;
      dis.rcItem = RECT{0, 0, width(), height()};
      if (rec->parent) Dispatch(rec->parent, WM_DRAWITEM, rec->id, reinterpret_cast<LPARAM>(&dis));
    });
  }

 protected:
  void focusInEvent(QFocusEvent* e) override {
    // Qt's own handler runs first, and the redraw is requested after it. The focus state is part
    // of what the parent draws through ODS_FOCUS.
    QPushButton::focusInEvent(e);
    Redraw();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QPushButton::focusOutEvent(e);
    Redraw();
  }
  void changeEvent(QEvent* e) override {
    QPushButton::changeEvent(e);
    // Of the many change events, the enabled state is the one that shows up in the drawing, as
    // ODS_DISABLED.
    if (e->type() == QEvent::EnabledChange) Redraw();
  }

 private:
  void Redraw() {
    // The whole surface has to be marked invalid as well: update alone brings a paint event, but
    // the stored drawing would still count as current.
    if (RecordPtr rec = Find(HandleOfWidget(this))) rec->invalid = QRegion(rect());
    update();
  }
};

// A text static: its parent chooses the colours (WM_CTLCOLORSTATIC, which the
// static's own object may answer) before it draws its text.
class StaticLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* e) override {
    HWND h = HandleOfWidget(this);
    // A label showing an icon has no text to colour, so Qt paints it and the parent is not asked.
    if (!Find(h) || !pixmap().isNull()) {
      QLabel::paintEvent(e);
      return;
    }
    ActiveWidgetGuard guard(this);
    CtlColors c = AskCtlColor(h, WM_CTLCOLORSTATIC);
    // A parent that sets no text colour gets Qt's usual drawing; the rest of this function handles
    // the coloured case by hand.
    if (!c.textSet) {
      QLabel::paintEvent(e);
      return;
    }
    QPainter p(this);
    // A null brush means the parent wants what lies behind to stay visible, so nothing is filled.
    if (c.haveBrush && !c.nullBrush) p.fillRect(rect(), c.brush);
    drawFrame(&p);
    QPalette pal = palette();
    // The disabled group is left alone, so a disabled static keeps the palette's grey instead of
    // the parent's colour.
    pal.setColor(QPalette::Active, QPalette::WindowText, c.text);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, c.text);
    QRect r = contentsRect();
    int flags = static_cast<int>(alignment());
    if (wordWrap()) flags |= Qt::TextWordWrap;
    // In OPAQUE mode the background colour goes behind the text itself, not the whole label, so
    // the area is measured and cut to the contents rectangle.
    if (c.bkMode == OPAQUE && c.haveBrush && !c.nullBrush) {
      QRect used = p.fontMetrics().boundingRect(r, flags, text());
      p.fillRect(used & r, c.bk);
    }
    p.setFont(font());
    style()->drawItemText(&p, r, flags, pal, isEnabled(), text(), QPalette::WindowText);
  }
};

// A trackbar drawn by the layer into its surface: background (WM_ERASEBKGND),
// then tics, channel and thumb, each offered to the parent first as custom
// draw (NM_CUSTOMDRAW, which the trackbar's own object may take by
// reflection). Qt's slider keeps the value, the thumb's place and the mouse.
class SliderWidget : public QSlider {
 public:
  SliderWidget(Qt::Orientation o, QWidget* parent) : QSlider(o, parent) {}

  // The trackbar's own geometry: the channel runs from 8 pixels in from each
  // end, the thumb is 11 pixels across and keeps inside the channel, its
  // centre moving linearly with the position.
  static constexpr int kMargin = 8;
  static constexpr int kThumb = 11;
  bool Horizontal() const { return orientation() == Qt::Horizontal; }
  // Along is the length in the direction of travel and Across the other one. The geometry below is
  // written in these two, and MakeRect turns it into x and y, so one set of formulas serves both
  // orientations.
  int Along() const { return Horizontal() ? width() : height(); }
  int Across() const { return Horizontal() ? height() : width(); }
  // The thumb leaves a margin on both sides but stays between 8 and 21 pixels: 30 across gives 14,
  // 20 gives 8 and 60 gives 21.
  int ThumbLength() const { return std::clamp(Across() - 2 * kMargin, 8, 21); }
  // The thumb sits in the middle with tics on both sides, near the far edge with tics on top, else
  // near the first edge. With 40 across the thumb is 21 long and starts at 9, 11 or 8.
  int ThumbAcrossStart(DWORD windowStyle) const {
    int len = ThumbLength();
    if (windowStyle & TBS_BOTH) return (Across() - len) / 2;
    if (windowStyle & TBS_TOP) return Across() - kMargin - len;
    return kMargin;
  }
  // Maps a position to the pixel at the thumb's centre. At length 127 and range 0 to 100 the
  // travel is 127 - 16 - 11 = 100, so position 50 lies at 8 + 5 + 50 = 63. An empty range puts the
  // thumb at the start.
  int CentreOf(int pos) const {
    int span = maximum() - minimum();
    int travel = std::max(0, Along() - 2 * kMargin - kThumb);
    // The product is formed in 64 bits, since a wide range times the travel can exceed an int.
    int off = span > 0 ? static_cast<int>((static_cast<long long>(pos - minimum()) * travel) / span) : 0;
    return kMargin + kThumb / 2 + off;
  }
  // The inverse of CentreOf, rounded to the nearest position; pixels beyond the ends give the
  // minimum or maximum. In the example there, pixel 63 gives (50 * 100 + 50) / 100 = 50.
  int PositionAt(int centre) const {
    int span = maximum() - minimum();
    // At least 1, unlike in CentreOf, because here the travel is the divisor.
    int travel = std::max(1, Along() - 2 * kMargin - kThumb);
    long long off = std::clamp(centre - (kMargin + kThumb / 2), 0, travel);
    return minimum() + static_cast<int>((off * span + travel / 2) / travel);
  }
  QRect MakeRect(int alongStart, int alongLen, int acrossStart, int acrossLen) const {
    return Horizontal() ? QRect(alongStart, acrossStart, alongLen, acrossLen) : QRect(acrossStart, alongStart, acrossLen, alongLen);
  }
  // Uses the slider position rather than the value, so the rectangle follows the thumb during a
  // drag.
  QRect Thumb(DWORD windowStyle = 0) const {
    int c = CentreOf(sliderPosition());
    return MakeRect(c - kThumb / 2, kThumb, ThumbAcrossStart(windowStyle), ThumbLength());
  }
  // Centred on the thumb across the control; the groove is thicker when it has to show a selection
  // range. At 127 by 40 with no style bits it starts at x = 8, y = 16 and measures 111 by 4.
  QRect Channel(DWORD windowStyle) const {
    int thick = (windowStyle & TBS_ENABLESELRANGE) ? 11 : 4;
    int mid = ThumbAcrossStart(windowStyle) + ThumbLength() / 2;
    return MakeRect(kMargin, std::max(0, Along() - 2 * kMargin), mid - thick / 2, thick);
  }

 protected:
  DWORD WindowStyle() const {
    RecordPtr rec = Find(HandleOfWidget(this));
    return rec ? rec->style : 0;
  }
  int AlongOf(const QPoint& p) const { return Horizontal() ? p.x() : p.y(); }
  // Takes over the press entirely, because Qt's own hit test uses its style's geometry and not the
  // one drawn here. On the thumb it starts a drag, elsewhere it moves by a page towards the mouse.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    DWORD st = WindowStyle();
    QPoint p = e->position().toPoint();
    if (Thumb(st).contains(p)) {
      dragging_ = true;
      // Keeps the distance between mouse and thumb centre, so the thumb does not jump when
      // grabbed. Grabbed at 66 with the centre at 63, a move to 76 asks for the position at 73.
      grab_ = AlongOf(p) - CentreOf(sliderPosition());
      setSliderDown(true);
      return;
    }
    if (rect().contains(p)) {
      bool before = AlongOf(p) < CentreOf(sliderPosition());
      // A vertical trackbar's minimum is at the top, like a horizontal one's at the left.
      triggerAction(before ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
    }
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_) return;
    // With the default tracking, setSliderPosition raises a SliderMove action when the position
    // changes, and the handler set up in CreateControlWidget turns that into TB_THUMBTRACK.
    setSliderPosition(PositionAt(AlongOf(e->position().toPoint()) - grab_));
  }
  void keyPressEvent(QKeyEvent* e) override { QSlider::keyPressEvent(e); }
 public:
  bool dragging_ = false;
  int grab_ = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    HWND h = HandleOfWidget(this);
    RecordPtr rec = Find(h);
    if (!rec) return;
    ActiveWidgetGuard guard(this);
    Refresh();
    PaintSelfDrawn(h, this, [](HDC) {});
  }

 public:
  // Draws into the surface when the trackbar changed or was invalidated.
  void Refresh() {
    HWND h = HandleOfWidget(this);
    RecordPtr rec = Find(h);
    if (!rec) return;
    // A snapshot of what the drawing depends on. A new property that affects the look must be
    // added here and to the comparison, or its change will not cause a redraw.
    State now{value(), minimum(), maximum(), isSliderDown(), hasFocus(), isEnabled(), size(), rec->selStart,
              rec->selEnd, rec->ticFreq};
    if (!(now == last_)) rec->invalid = QRegion(rect());
    // Stored before drawing, so a Refresh reached from the parent's drawing handler does not take
    // the same change for a new one.
    last_ = now;
    RefreshSelfDrawn(h, this, [&](HDC dc) { Draw(*rec, dc); });
  }

 protected:
  // Ends a drag and then sends NM_RELEASEDCAPTURE, also after a click beside the thumb. The order
  // for a drag is TB_THUMBPOSITION, TB_ENDTRACK, then the released capture.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    inRelease_ = true;
    if (dragging_) {
      dragging_ = false;
      // This raises sliderReleased at once, so its handler runs inside the call. The record is
      // looked up again below because that handler's messages may have destroyed the window.
      setSliderDown(false);
    }
    inRelease_ = false;
    if (RecordPtr rec = Find(HandleOfWidget(this))) ReleasedCapture(*rec);
  }

 public:
  // Tells the sliderReleased handler that the mouse release will send NM_RELEASEDCAPTURE itself,
  // so the parent gets it once.
  bool inRelease_ = false;
  static void ReleasedCapture(WindowRecord& rec) {
    if (!rec.parent) return;
    NMHDR nm{rec.hwnd, rec.id, NM_RELEASEDCAPTURE};
    Dispatch(rec.parent, WM_NOTIFY, rec.id, reinterpret_cast<LPARAM>(&nm));
  }

 private:
  struct State {
    int value, lo, hi;
    bool down, focus, enabled;
    QSize size;
    int selStart, selEnd, freq;
    bool operator==(const State& o) const {
      return value == o.value && lo == o.lo && hi == o.hi && down == o.down && focus == o.focus &&
             enabled == o.enabled && size == o.size && selStart == o.selStart && selEnd == o.selEnd && freq == o.freq;
    }
  };
  // The default QSize is invalid and differs from a real widget's size, so the first Refresh sees
  // a change and draws.
  State last_{-1, 0, 0, false, false, false, QSize(), 0, 0, 0};

  // QRect's right and bottom name the last pixel inside while RECT's name the first one outside,
  // hence the 1.
  static RECT R(const QRect& q) { return RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1}; }

  int PixelOf(int pos, const QRect&) const { return CentreOf(pos); }

  // Erases the background, then offers the whole trackbar and, if the parent asks for it, its
  // parts as custom draw stages. What the parent does not skip is drawn by DrawDefault.
  void Draw(WindowRecord& rec, HDC dc) {
    HWND h = rec.hwnd;
    RECT client{0, 0, width(), height()};
    Dispatch(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    NMCUSTOMDRAW nm{};
    nm.hdr = NMHDR{h, rec.id, NM_CUSTOMDRAW};
    nm.hdc = dc;
    nm.uItemState = (hasFocus() ? CDIS_FOCUS : 0) | (isEnabled() ? 0 : CDIS_DISABLED);
    // One structure serves the stages, and the parent may write into it, so these fields are
    // filled in again on each call. A missing parent counts as asking for the default drawing.
    auto ask = [&](DWORD stage, DWORD_PTR item, RECT rc) -> LRESULT {
      if (!rec.parent || !Find(rec.parent)) return CDRF_DODEFAULT;
      nm.dwDrawStage = stage;
      nm.dwItemSpec = item;
      nm.rc = rc;
      nm.hdc = dc;
      return Dispatch(rec.parent, WM_NOTIFY, rec.id, reinterpret_cast<LPARAM>(&nm));
    };
    LRESULT r = ask(CDDS_PREPAINT, 0, client);
    // The parent has drawn everything itself: no parts are offered and no post-paint follows.
    if (r & CDRF_SKIPDEFAULT) return;
    bool items = (r & CDRF_NOTIFYITEMDRAW) != 0;
    QRect ch = Channel(rec.style), th = Thumb(rec.style);
    // The order matters, since the thumb overlaps the channel and has to be drawn last.
    for (DWORD_PTR item : {static_cast<DWORD_PTR>(TBCD_TICS), static_cast<DWORD_PTR>(TBCD_CHANNEL),
                           static_cast<DWORD_PTR>(TBCD_THUMB)}) {
      if (item == TBCD_THUMB && (rec.style & TBS_NOTHUMB)) continue;
      if (item == TBCD_TICS && (rec.style & TBS_NOTICKS)) continue;
      // Tics have no rectangle of their own, so the parent is given the whole client area for
      // them.
      RECT rc = item == TBCD_CHANNEL ? R(ch) : item == TBCD_THUMB ? R(th) : client;
      LRESULT ir = items ? ask(CDDS_ITEMPREPAINT, item, rc) : CDRF_DODEFAULT;
      // The parent's handler can destroy the trackbar; the loop stops then instead of drawing for
      // a window that is gone.
      if (!Find(h)) return;
      if (!(ir & CDRF_SKIPDEFAULT)) DrawDefault(rec, dc, item, ch, th);
      if (items && (ir & CDRF_NOTIFYPOSTPAINT)) ask(CDDS_ITEMPOSTPAINT, item, rc);
    }
    if (r & CDRF_NOTIFYPOSTPAINT) ask(CDDS_POSTPAINT, 0, client);
  }

  void DrawDefault(WindowRecord& rec, HDC dc, DWORD_PTR item, const QRect& ch, const QRect& th) {
    bool horz = orientation() == Qt::Horizontal;
    if (item == TBCD_CHANNEL) {
      RECT r = R(ch);
      // BF_ADJUST shrinks the rectangle to the inside of the edge, so the white fill below does
      // not cover the edge just drawn.
      DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      // A selection whose end is not above its start counts as empty and is not shown.
      if ((rec.style & TBS_ENABLESELRANGE) && rec.selEnd > rec.selStart) {
        int a = PixelOf(rec.selStart, ch), b = PixelOf(rec.selEnd, ch);
        // The end pixel belongs to the selection, and RECT excludes its right and bottom, so 1 is
        // added.
        RECT sel = horz ? RECT{a, r.top, b + 1, r.bottom} : RECT{r.left, a, r.right, b + 1};
        FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
    } else if (item == TBCD_THUMB) {
      RECT r = R(th);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    } else if (item == TBCD_TICS && (rec.style & TBS_AUTOTICKS)) {
      int freq = std::max(1, rec.ticFreq);
      std::vector<int> at;
      // Counts in 64 bits, because adding the step near the top of the int range would overflow
      // and the loop would not end.
      for (long long p = minimum(); p <= maximum(); p += freq) at.push_back(static_cast<int>(p));
      // The maximum gets a tic even when the step misses it: 0 to 10 by 4 gives tics at 0, 4, 8
      // and 10. TBM_GETNUMTICS counts the same way.
      if (at.empty() || at.back() != maximum()) at.push_back(maximum());
      HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
      // Before is above or to the left of the thumb, after is below or to the right. Without
      // TBS_TOP or TBS_BOTH the tics come after.
      bool before = (rec.style & TBS_BOTH) || (rec.style & TBS_TOP);
      bool after = (rec.style & TBS_BOTH) || !(rec.style & TBS_TOP);
      for (int p : at) {
        int v = PixelOf(p, ch);
        if (horz) {
          if (after) MoveToEx(dc, v, th.bottom() + 2, nullptr), LineTo(dc, v, th.bottom() + 5);
          if (before) MoveToEx(dc, v, th.top() - 4, nullptr), LineTo(dc, v, th.top() - 1);
        } else {
          if (after) MoveToEx(dc, th.right() + 2, v, nullptr), LineTo(dc, th.right() + 5, v);
          if (before) MoveToEx(dc, th.left() - 4, v, nullptr), LineTo(dc, th.left() - 1, v);
        }
      }
      SelectObject(dc, old);
    }
  }
};

// Qt calls nextCheckState on a click. A control that is not automatic leaves its mark unchanged
// there, and the parent changes it with BM_SETCHECK when it hears of the click.
class CheckButton : public QCheckBox {
 public:
  CheckButton(bool automatic, QWidget* parent) : QCheckBox(parent), automatic_(automatic) {}

 protected:
  void nextCheckState() override {
    if (automatic_) QCheckBox::nextCheckState();
  }

 private:
  bool automatic_;
};

class RadioButton : public QRadioButton {
 public:
  RadioButton(bool automatic, QWidget* parent) : QRadioButton(parent), automatic_(automatic) {
    // Qt would make radio buttons of the same parent exclude each other. Groups here follow
    // WS_GROUP, so one parent may hold several, and nextCheckState does the clearing instead.
    setAutoExclusive(false);
  }

 protected:
  // Unchecks the other radio buttons of the group, then checks this one. Qt emits clicked
  // afterwards, so the parent's BN_CLICKED handler already reads the new states.
  void nextCheckState() override {
    if (!automatic_) return;
    HWND self = HandleOfWidget(this);
    for (HWND h : GroupOf(self)) {
      RecordPtr r = Find(h);
      // A group can also hold labels or push buttons; anything that is not a radio button is left
      // alone, which also makes the cast below valid.
      if (r && h != self && IsRadio(*r) && r->widget) {
        Quiet q(*r);
        static_cast<QAbstractButton*>(r->widget.data())->setChecked(false);
      }
    }
    setChecked(true);
  }

 private:
  bool automatic_;
};

class ComboWidget : public QComboBox {
 public:
  using QComboBox::QComboBox;
  void showPopup() override {
    // Sent before the list opens, so the parent can still fill it in its handler. The matching
    // CBN_CLOSEUP comes after the list has closed.
    Notify(HandleOfWidget(this), CBN_DROPDOWN);
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    Notify(HandleOfWidget(this), CBN_CLOSEUP);
  }
};

// A tab control: the tabs along the top and a frame around the display area.
class TabWidget : public QWidget {
 public:
  explicit TabWidget(QWidget* parent) : QWidget(parent), bar(new QTabBar(this)) {
    bar->setDrawBase(false);
    bar->setExpanding(false);
    // The bar starts 2 pixels in from the left and is 4 narrower than the control, which leaves 2
    // on either side.
    bar->move(2, 0);
  }
  QTabBar* bar;

 protected:
  void resizeEvent(QResizeEvent*) override { bar->resize(std::max(0, width() - 4), bar->sizeHint().height()); }
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    // The frame begins 2 pixels above the lower end of the tabs so that they join it: with tabs 24
    // high in a 200 by 100 control, it starts at y = 22 and is 78 high.
    opt.rect = QRect(0, TabHeight() - 2, width(), height() - TabHeight() + 2);
    p.drawPrimitive(QStyle::PE_FrameTabWidget, opt);
  }

 public:
  // With no tabs the bar has no useful size hint, so a height is estimated from the font. The
  // display area thus has a sensible top before the first tab is added.
  int TabHeight() const { return bar->count() ? bar->sizeHint().height() : bar->fontMetrics().height() + 8; }
};

// One filter shared by the control widgets. It shows mouse events to the window procedure first,
// and turns focus changes and clicks on statics into notifications to the parent.
class ControlEvents : public QObject {
 public:
  static ControlEvents* Instance() {
    static ControlEvents* events = new ControlEvents();
    return events;
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    QWidget* w = qobject_cast<QWidget*>(obj);
    if (!w) return false;
    QEvent::Type t = ev->type();
    // Other events leave early, before the handle lookup, because a widget receives a great many
    // of them.
    if (t != QEvent::FocusIn && t != QEvent::FocusOut && t != QEvent::MouseButtonRelease &&
        t != QEvent::MouseButtonDblClick && t != QEvent::MouseButtonPress && t != QEvent::MouseMove)
      return false;
    HWND h = HandleOfWidget(w);
    RecordPtr rec = Find(h);
    if (!rec || rec->widget != w) return false;
    ActiveWidgetGuard guard(w);
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease || t == QEvent::MouseButtonDblClick ||
        t == QEvent::MouseMove) {
      // The window procedure sees the mouse first; the control acts only on
      // what reaches its class's default processing.
      if (DeliverMouse(h, w, static_cast<QMouseEvent*>(ev))) return true;
      // The window procedure may have destroyed the control; the event then ends here, so it does
      // not reach a dead widget.
      if (!Find(h)) return true;
      if (t == QEvent::MouseButtonPress || t == QEvent::MouseMove) return false;
    }
    if (t == QEvent::FocusIn || t == QEvent::FocusOut) {
      auto* fe = static_cast<QFocusEvent*>(ev);
      // Focus that moves to or from a popup, such as the list of a combo box, is not a change of
      // control and is not reported.
      if (fe->reason() == Qt::PopupFocusReason) return false;
      bool in = t == QEvent::FocusIn;
      switch (rec->kind) {
        case WndKind::Edit: Notify(h, in ? EN_SETFOCUS : EN_KILLFOCUS); break;
        case WndKind::ComboBox: Notify(h, in ? CBN_SETFOCUS : CBN_KILLFOCUS); break;
        case WndKind::ListBox:
          // List boxes and buttons report focus just when their notify style asks for it; edits
          // and combo boxes do so without one.
          if (rec->style & LBS_NOTIFY) Notify(h, in ? LBN_SETFOCUS : LBN_KILLFOCUS);
          break;
        case WndKind::Button:
          if (rec->style & BS_NOTIFY) Notify(h, in ? BN_SETFOCUS : BN_KILLFOCUS);
          break;
        default: break;
      }
      return false;
    }
    // Presses and moves have left above, so a release or a double click remains. A static without
    // SS_NOTIFY, or a disabled one, lets it pass.
    if (rec->kind == WndKind::Static && (rec->style & SS_NOTIFY) && rec->widget->isEnabled()) {
      Notify(h, t == QEvent::MouseButtonRelease ? STN_CLICKED : STN_DBLCLK);
      return true;
    }
    return false;
  }
};

// Searches from the item after start and wraps round, looking at start itself last: with 4 items
// and start 2 the order is 3, 0, 1, 2. A start outside the list begins at 0. Case is ignored;
// exact compares the whole text, otherwise the beginning. Returns -1 if nothing fits.
int FindItem(const QStringList& items, const std::string& text, int start, bool exact) {
  int n = items.size();
  if (n == 0) return -1;
  int first = (start < 0 || start >= n) ? 0 : start + 1;
  for (int k = 0; k < n; ++k) {
    int i = (first + k) % n;
    std::string item = S(items[i]);
    if (exact ? strcasecmp(item.c_str(), text.c_str()) == 0
              : strncasecmp(item.c_str(), text.c_str(), text.size()) == 0)
      return i;
  }
  return -1;
}

QStringList ComboItems(QComboBox* c) {
  QStringList l;
  for (int i = 0; i < c->count(); ++i) l << c->itemText(i);
  return l;
}
QStringList ListItems(QListWidget* l) {
  QStringList out;
  for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
  return out;
}

// The position before the first item that sorts after text, so equal texts go behind the existing
// ones: "PEAR" added to "apple", "Pear" gets 2. The list must already be in order for the result
// to be.
int SortedPosition(const QStringList& items, const std::string& text) {
  int i = 0;
  for (; i < items.size(); ++i)
    if (strcasecmp(S(items[i]).c_str(), text.c_str()) > 0) break;
  return i;
}

void ApplyProgress(WindowRecord& rec) {
  auto* bar = static_cast<QProgressBar*>(rec.widget.data());
  if (!bar) return;
  // Qt shows a busy animation for a range of 0 to 0, so an empty or reversed range is shown as an
  // empty bar of 0 to 1 instead.
  if (rec.hi <= rec.lo) {
    bar->setRange(0, 1);
    bar->setValue(0);
  } else {
    bar->setRange(rec.lo, rec.hi);
    bar->setValue(rec.pos);
  }
}

// Copies range, position and steps from the record into the slider, quietly, since the program
// made the change. The range goes first because Qt limits the value to the range it has at that
// moment.
void ApplySlider(WindowRecord& rec) {
  auto* s = static_cast<QSlider*>(rec.widget.data());
  if (!s) return;
  Quiet q(rec);
  s->setRange(rec.lo, std::max(rec.lo, rec.hi));
  s->setValue(rec.pos);
  // Qt gets steps of at least 1, so a page or line of 0 still moves the thumb; the record keeps
  // the number the program set.
  s->setPageStep(std::max(1, rec.page));
  s->setSingleStep(std::max(1, rec.line));
}

// Accepts a reversed range, for which std::clamp is undefined, and gives lo. Programs set the two
// limits in separate messages, so such a range can occur in between.
int Clamp(int v, int lo, int hi) { return hi < lo ? lo : std::min(std::max(v, lo), hi); }

void StaticShow(WindowRecord& rec) {
  // Frames and filled rectangles are QFrames and not labels, so this cast fails for them and they
  // show no text.
  auto* label = qobject_cast<QLabel*>(rec.widget.data());
  if (!label) return;
  DWORD type = rec.style & SS_TYPEMASK;
  if (type == SS_ICON) {
    // Icons show at the standard icon size, stretched when the file has no such image.
    QIcon* icon = IconOf(rec.icons[0]);
    QPixmap pm = icon ? icon->pixmap(32, 32) : QPixmap();
    if (!pm.isNull() && pm.size() != QSize(32, 32)) pm = pm.scaled(32, 32);
    label->setPixmap(pm);
    return;
  }
  // With SS_NOPREFIX an & is ordinary text; otherwise it marks the mnemonic and is removed.
  std::string text = (rec.style & SS_NOPREFIX) ? rec.text : StripPrefix(rec.text);
  label->setText(Q(text));
}

}  // namespace

// Maps a class name to a kind, ignoring case as window classes do. Names not listed go on to
// CommonKindOfClass, which gives Generic for those it does not know either.
WndKind KindOfClass(const std::string& className, DWORD) {
  const char* c = className.c_str();
  if (!strcasecmp(c, "Button")) return WndKind::Button;
  if (!strcasecmp(c, "Edit")) return WndKind::Edit;
  if (!strcasecmp(c, "Static")) return WndKind::Static;
  if (!strcasecmp(c, "ComboBox")) return WndKind::ComboBox;
  if (!strcasecmp(c, "ListBox")) return WndKind::ListBox;
  if (!strcasecmp(c, "ScrollBar")) return WndKind::ScrollBar;
  if (!strcasecmp(c, PROGRESS_CLASS)) return WndKind::Progress;
  if (!strcasecmp(c, TRACKBAR_CLASS)) return WndKind::Trackbar;
  if (!strcasecmp(c, WC_TABCONTROL)) return WndKind::Tab;
  if (!strcasecmp(c, WC_DIALOG)) return WndKind::Dialog;
  return CommonKindOfClass(c);
}

// Creates the Qt widget for a control from its kind and style bits, sets the record's starting
// values and connects the signals. The handlers keep the window handle and look the record up each
// time, because the window may be gone when a signal arrives.
QWidget* CreateControlWidget(WindowRecord& rec, QWidget* parent, const std::string& caption) {
  HWND h = rec.hwnd;
  DWORD style = rec.style;
  QWidget* widget = nullptr;
  rec.text = caption;
  switch (rec.kind) {
    case WndKind::Button: {
      DWORD type = style & BS_TYPEMASK;
      if (type == BS_GROUPBOX) {
        auto* g = new QGroupBox(Q(caption), parent);
        // A group box lies over the same area as the controls placed in it, which are its
        // siblings, so mouse events have to pass through it.
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        g->setFocusPolicy(Qt::NoFocus);
        widget = g;
        break;
      }
      QAbstractButton* b;
      if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
        // Automatic types change their own mark on a click. The plain ones wait for BM_SETCHECK.
        auto* cb = new CheckButton(type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE, parent);
        cb->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
        b = cb;
      } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        b = new RadioButton(type == BS_AUTORADIOBUTTON, parent);
      } else if (type == BS_OWNERDRAW) {
        auto* od = new OwnerDrawButton(parent);
        b = od;
        rec.selfDrawn = true;
        // The callback is stored in the record and may be called after Qt has deleted the button;
        // QPointer is null then and nothing happens.
        rec.refresh = [od = QPointer<OwnerDrawButton>(od)] {
          if (od) od->Refresh();
        };
      } else {
        auto* pb = new PushButton(parent);
        // In a dialog Qt makes push buttons default candidates as they get the focus. Here the
        // default button is the one with BS_DEFPUSHBUTTON.
        pb->setAutoDefault(false);
        pb->setDefault(type == BS_DEFPUSHBUTTON);
        b = pb;
      }
      b->setText(Q(caption));
      // Without WS_TABSTOP the Tab key passes the button by, but a click can still give it the
      // focus.
      if (!(style & WS_TABSTOP)) b->setFocusPolicy(Qt::ClickFocus);
      QObject::connect(b, &QAbstractButton::clicked, [h] {
        RecordPtr r = Find(h);
        if (!r) return;
        ActiveWidgetGuard guard(r->widget);
        NotifyParent(*r, BN_CLICKED);
      });
      widget = b;
      break;
    }
    case WndKind::Edit: {
      if (style & ES_MULTILINE) {
        auto* e = new QPlainTextEdit(parent);
        e->setReadOnly(style & ES_READONLY);
        e->setLineWrapMode((style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                                  : QPlainTextEdit::WidgetWidth);
        // The first text is set before the signal is connected, so creating the control does not
        // send EN_CHANGE. The single-line case below keeps the same order.
        e->setPlainText(Q(caption));
        QObject::connect(e, &QPlainTextEdit::textChanged, [h] { Notify(h, EN_CHANGE); });
        widget = e;
      } else {
        auto* e = new QLineEdit(parent);
        e->setReadOnly(style & ES_READONLY);
        if (style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
        // Refuses anything but digits as the user types; an empty text is allowed. The edit owns
        // the validator and deletes it.
        if (style & ES_NUMBER) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
        if (style & ES_CENTER) e->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        else if (style & ES_RIGHT) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setFrame((style & WS_BORDER) || (rec.exStyle & WS_EX_CLIENTEDGE));
        e->setText(Q(caption));
        QObject::connect(e, &QLineEdit::textChanged, [h] { Notify(h, EN_CHANGE); });
        widget = e;
      }
      break;
    }
    case WndKind::Static: {
      DWORD type = style & SS_TYPEMASK;
      // These types are decoration without text and become plain QFrames. Lines and etched boxes
      // take their look from the style, the others from a colour set in the palette.
      if (type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME || type == SS_ETCHEDFRAME ||
          type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT || type == SS_ETCHEDHORZ ||
          type == SS_ETCHEDVERT) {
        auto* f = new QFrame(parent);
        if (type == SS_ETCHEDHORZ) f->setFrameStyle(QFrame::HLine | QFrame::Sunken);
        else if (type == SS_ETCHEDVERT) f->setFrameStyle(QFrame::VLine | QFrame::Sunken);
        else if (type == SS_ETCHEDFRAME) f->setFrameStyle(QFrame::Box | QFrame::Sunken);
        else if (type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME) {
          f->setFrameStyle(QFrame::Box | QFrame::Plain);
          QPalette pal = f->palette();
          // A plain frame draws its line in the WindowText colour; the filled rectangles below use
          // Window, which auto-fill paints over the whole widget.
          pal.setColor(QPalette::WindowText,
                       type == SS_BLACKFRAME ? Qt::black : (type == SS_GRAYFRAME ? Qt::gray : Qt::white));
          f->setPalette(pal);
        } else {
          f->setAutoFillBackground(true);
          QPalette pal = f->palette();
          pal.setColor(QPalette::Window,
                       type == SS_BLACKRECT ? Qt::black : (type == SS_GRAYRECT ? Qt::gray : Qt::white));
          f->setPalette(pal);
        }
        widget = f;
        break;
      }
      auto* l = new StaticLabel(parent);
      // Qt would otherwise guess from the text whether it is rich text, and a caption that
      // contains tags would be formatted instead of shown as it is.
      l->setTextFormat(Qt::PlainText);
      Qt::Alignment v = (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
      if (type == SS_CENTER) l->setAlignment(Qt::AlignHCenter | v);
      else if (type == SS_RIGHT) l->setAlignment(Qt::AlignRight | v);
      else if (type == SS_ICON) l->setAlignment((style & SS_CENTERIMAGE) ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
      else l->setAlignment(Qt::AlignLeft | v);
      // Just the three wrapping text types break lines; any other type stays on one line.
      l->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
      if (style & SS_SUNKEN) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      widget = l;
      break;
    }
    case WndKind::ComboBox: {
      auto* c = new ComboWidget(parent);
      DWORD type = style & 0x3;
      // The two types with an edit field let the user type; the remaining one allows a choice from
      // the list and has no line edit.
      c->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
      // Pressing Enter in the edit field would otherwise add the typed text to the list, which
      // here is filled by messages.
      c->setInsertPolicy(QComboBox::NoInsert);
      c->setDuplicatesEnabled(true);
      if (c->lineEdit()) {
        c->lineEdit()->setText(Q(caption));
        // textEdited reports typing but not setText, so texts set by the program stay silent. The
        // update notification goes out before the change notification.
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited, [h] {
          RecordPtr r = Find(h);
          if (!r) return;
          ActiveWidgetGuard guard(r->widget);
          NotifyParent(*r, CBN_EDITUPDATE);
          NotifyParent(*r, CBN_EDITCHANGE);
        });
      }
      // activated fires when the user picks an item, also the one already current, and not when
      // CB_SETCURSEL changes the index.
      QObject::connect(c, qOverload<int>(&QComboBox::activated), [h](int) {
        RecordPtr r = Find(h);
        if (!r) return;
        ActiveWidgetGuard guard(r->widget);
        NotifyParent(*r, CBN_SELCHANGE);
        NotifyParent(*r, CBN_SELENDOK);
      });
      widget = c;
      break;
    }
    case WndKind::ListBox: {
      auto* l = new QListWidget(parent);
      l->setSelectionMode((style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) ? QAbstractItemView::ExtendedSelection
                                                                        : QAbstractItemView::SingleSelection);
      QObject::connect(l, &QListWidget::itemSelectionChanged, [h] {
        RecordPtr r = Find(h);
        // The style is read from the record at the time of the event, so it is the current style
        // that decides.
        if (!r || !(r->style & LBS_NOTIFY)) return;
        ActiveWidgetGuard guard(r->widget);
        NotifyParent(*r, LBN_SELCHANGE);
      });
      QObject::connect(l, &QListWidget::itemDoubleClicked, [h](QListWidgetItem*) {
        RecordPtr r = Find(h);
        if (!r || !(r->style & LBS_NOTIFY)) return;
        ActiveWidgetGuard guard(r->widget);
        NotifyParent(*r, LBN_DBLCLK);
      });
      widget = l;
      break;
    }
    case WndKind::ScrollBar:
      widget = new QScrollBar((style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
      break;
    case WndKind::Progress: {
      auto* p = new QProgressBar(parent);
      p->setTextVisible(false);
      if (style & PBS_VERTICAL) p->setOrientation(Qt::Vertical);
      widget = p;
      // The record holds the range, position and step that the PBM messages read and change; these
      // are the values before the first message.
      rec.lo = 0;
      rec.hi = 100;
      rec.pos = 0;
      rec.step = 10;
      break;
    }
    case WndKind::Trackbar: {
      auto* s = new SliderWidget((style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
      rec.selfDrawn = true;
      rec.refresh = [sp = QPointer<SliderWidget>(s)] {
        if (sp) sp->Refresh();
      };
      if (style & TBS_NOTICKS) s->setTickPosition(QSlider::NoTicks);
      else if (style & TBS_BOTH) s->setTickPosition(QSlider::TicksBothSides);
      else if (style & TBS_TOP) s->setTickPosition(QSlider::TicksAbove);
      else s->setTickPosition(QSlider::TicksBelow);
      rec.lo = 0;
      rec.hi = 100;
      rec.pos = 0;
      rec.page = 20;
      rec.line = 1;
      bool vertical = style & TBS_VERT;
      UINT scroll = vertical ? WM_VSCROLL : WM_HSCROLL;
      // Reports like a scroll bar: code and position share wParam, and lParam names the trackbar.
      // The position keeps its low 16 bits, so 70000 arrives as 4464; parents with larger ranges
      // must ask TBM_GETPOS.
      auto send = [h, scroll](int code) {
        RecordPtr r = Find(h);
        if (!r || !r->parent) return;
        ActiveWidgetGuard guard(r->widget);
        Dispatch(r->parent, scroll, MAKEWPARAM(code, static_cast<WORD>(r->pos)), reinterpret_cast<LPARAM>(h));
      };
      // Qt emits this once the slider position has moved but before the value follows. The record
      // takes the new position first, so TBM_GETPOS gives the same number inside the parent's
      // handler.
      QObject::connect(s, &QSlider::actionTriggered, [h, s, send](int action) {
        RecordPtr r = Find(h);
        if (!r || r->quietNotify) return;
        r->pos = s->sliderPosition();
        int code = -1;
        switch (action) {
          case QAbstractSlider::SliderSingleStepAdd: code = TB_LINEDOWN; break;
          case QAbstractSlider::SliderSingleStepSub: code = TB_LINEUP; break;
          case QAbstractSlider::SliderPageStepAdd: code = TB_PAGEDOWN; break;
          case QAbstractSlider::SliderPageStepSub: code = TB_PAGEUP; break;
          case QAbstractSlider::SliderToMinimum: code = TB_TOP; break;
          case QAbstractSlider::SliderToMaximum: code = TB_BOTTOM; break;
          case QAbstractSlider::SliderMove: code = TB_THUMBTRACK; break;
          default: break;
        }
        if (code < 0) return;
        send(code);
        // A key press or page click is a complete movement and ends at once. During a drag,
        // TB_ENDTRACK waits for the release.
        if (code != TB_THUMBTRACK) send(TB_ENDTRACK);
      });
      QObject::connect(s, &QSlider::sliderReleased, [h, s, send] {
        RecordPtr r = Find(h);
        if (!r || r->quietNotify) return;
        r->pos = s->sliderPosition();
        send(TB_THUMBPOSITION);
        send(TB_ENDTRACK);
        // A drag ended without a mouse release of its own (the test seam's drag).
        if (RecordPtr again = Find(h); again && !s->inRelease_) SliderWidget::ReleasedCapture(*again);
      });
      widget = s;
      break;
    }
    case WndKind::Tab: {
      auto* t = new TabWidget(parent);
      // tabBarClicked comes before Qt switches tabs, so the parent hears TCN_SELCHANGING ahead of
      // TCN_SELCHANGE.
      QObject::connect(t->bar, &QTabBar::tabBarClicked, [h](int) {
        RecordPtr r = Find(h);
        if (!r || r->quietNotify) return;
        NotifyCode(h, TCN_SELCHANGING);
      });
      // This fires for changes from code too, for instance when the first tab is inserted, so the
      // quiet counter has to be tested here.
      QObject::connect(t->bar, &QTabBar::currentChanged, [h](int) {
        RecordPtr r = Find(h);
        if (!r || r->quietNotify) return;
        ActiveWidgetGuard guard(r->widget);
        NotifyCode(h, TCN_SELCHANGE);
      });
      widget = t;
      break;
    }
    case WndKind::ToolTip:
    case WndKind::Toolbar:
      widget = CreateCommonWidget(rec, parent);
      break;
    default:
      widget = new QWidget(parent);
      break;
  }
  widget->installEventFilter(ControlEvents::Instance());
  // Without tracking Qt reports moves just while a button is held, and the window procedure would
  // miss the others.
  widget->setMouseTracking(true);
  // StaticShow below reaches its label through the record, so the widget must be stored first.
  rec.widget = widget;
  if (rec.kind == WndKind::Static) StaticShow(rec);
  return widget;
}

// Stores the text in the record and then shows it in the way the kind requires. Before the widget
// exists, storing is all that happens.
void SetControlText(WindowRecord& rec, const std::string& text) {
  QWidget* w = rec.widget;
  rec.text = text;
  if (!w) return;
  switch (rec.kind) {
    case WndKind::Button:
      if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(Q(text));
      else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(Q(text));
      break;
    case WndKind::Edit:
      if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(Q(text));
      } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        QString t = Q(text);
        // Programs write line ends as CR LF while the Qt editor separates lines by LF alone.
        // GetControlText makes the opposite change.
        t.replace("\r\n", "\n");
        p->setPlainText(t);
      }
      break;
    case WndKind::Static:
      StaticShow(rec);
      break;
    case WndKind::ComboBox: {
      auto* c = static_cast<QComboBox*>(w);
      Quiet q(rec);
      if (c->isEditable()) {
        c->setEditText(Q(text));
      } else {
        // A combo without an edit field can show just what its list holds, so setting its text
        // selects the first item equal to it, case ignored. If there is none, the selection stays.
        int i = FindItem(ComboItems(c), text, -1, true);
        if (i >= 0) c->setCurrentIndex(i);
      }
      break;
    }
    default:
      // Child windows have no title bar, so the text is kept in the record alone.
      if (!(rec.style & WS_CHILD)) w->setWindowTitle(Q(text));
      break;
  }
}

// Edits and combo boxes are asked directly, because the user changes them without the record
// knowing; the other kinds return the text last set.
std::string GetControlText(WindowRecord& rec) {
  QWidget* w = rec.widget;
  if (!w) return rec.text;
  switch (rec.kind) {
    case WndKind::Edit:
      if (auto* e = qobject_cast<QLineEdit*>(w)) return S(e->text());
      if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        QString t = p->toPlainText();
        // Turns LF back into CR LF, so the result is longer than the editor's text: "a", LF, "b"
        // has 3 characters and comes back as 4.
        t.replace("\n", "\r\n");
        return S(t);
      }
      return rec.text;
    case WndKind::ComboBox: {
      auto* c = static_cast<QComboBox*>(w);
      if (c->isEditable()) return S(c->currentText());
      return c->currentIndex() >= 0 ? S(c->itemText(c->currentIndex())) : std::string();
    }
    default:
      return rec.text;
  }
}

// Handles the class messages of the standard controls. True means result holds the reply; false
// leaves the message to other processing, and a control without a widget answers nothing here.
bool ControlProc(WindowRecord& rec, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  QWidget* w = rec.widget;
  if (!w) return false;
  if (rec.kind == WndKind::ToolTip || rec.kind == WndKind::Toolbar) return CommonProc(rec, message, wParam, lParam, result);
  // Just the messages that carry a string use this; for others lParam is a number and must not be
  // read through it. A null string counts as empty.
  const char* textArg = lParam ? reinterpret_cast<const char*>(lParam) : "";
  switch (rec.kind) {
    // ------------------------------------------------------------ buttons
    case WndKind::Button: {
      auto* b = qobject_cast<QAbstractButton*>(w);
      switch (message) {
        case BM_GETCHECK:
          if (auto* cb = qobject_cast<QCheckBox*>(w)) {
            Qt::CheckState s = cb->checkState();
            result = s == Qt::Checked ? BST_CHECKED : (s == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED);
          } else {
            // Push buttons are not checkable and report unchecked, as does a group box, for which
            // b is null.
            result = (b && b->isCheckable() && b->isChecked()) ? BST_CHECKED : BST_UNCHECKED;
          }
          return true;
        case BM_SETCHECK: {
          Quiet q(rec);
          if (auto* cb = qobject_cast<QCheckBox*>(w)) {
            // Indeterminate needs a three-state box; on a two-state one it gives unchecked.
            cb->setCheckState(wParam == BST_CHECKED ? Qt::Checked
                                                    : (wParam == BST_INDETERMINATE && cb->isTristate()
                                                           ? Qt::PartiallyChecked
                                                           : Qt::Unchecked));
          } else if (b && b->isCheckable()) {
            // Sets this one button. The rest of a radio group stays as it is, because clearing it
            // belongs to the click handling in RadioButton.
            b->setChecked(wParam == BST_CHECKED);
          }
          result = 0;
          return true;
        }
        case BM_GETSTATE: {
          LRESULT s = 0;
          LRESULT check = 0;
          // Asks through BM_GETCHECK so that both messages agree, then adds the flags. A checked
          // box with the focus gives BST_CHECKED | BST_FOCUS.
          ControlProc(rec, BM_GETCHECK, 0, 0, check);
          s |= check;
          if (b && b->isDown()) s |= BST_PUSHED;
          if (w->hasFocus()) s |= BST_FOCUS;
          result = s;
          return true;
        }
        case BM_SETSTATE:
          if (b) b->setDown(wParam != 0);
          result = 0;
          return true;
        case BM_CLICK:
          // click goes through the same steps as a mouse click, so automatic buttons change their
          // mark and the parent receives BN_CLICKED.
          if (b && b->isEnabled()) b->click();
          result = 0;
          return true;
        case BM_SETSTYLE: {
          DWORD type = static_cast<DWORD>(wParam) & BS_TYPEMASK;
          // The message carries the class-specific low half of the style; the window bits in the
          // upper half are kept.
          rec.style = (rec.style & ~0xFFFFu) | (static_cast<DWORD>(wParam) & 0xFFFF);
          if (auto* pb = qobject_cast<QPushButton*>(w)) pb->setDefault(type == BS_DEFPUSHBUTTON);
          result = 0;
          return true;
        }
        case BM_SETIMAGE: {
          if (wParam == IMAGE_ICON && b) {
            QIcon* icon = IconOf(reinterpret_cast<HICON>(lParam));
            b->setIcon(icon ? *icon : QIcon());
            b->setIconSize(QSize(32, 32));
          }
          // The former handle is the reply, so the caller can release it; the control itself
          // destroys neither icon.
          LRESULT old = reinterpret_cast<LRESULT>(rec.icons[0]);
          rec.icons[0] = reinterpret_cast<HICON>(lParam);
          result = old;
          return true;
        }
        case BM_GETIMAGE:
          result = reinterpret_cast<LRESULT>(rec.icons[0]);
          return true;
        default:
          return false;
      }
    }
    // ------------------------------------------------------------ edit
    case WndKind::Edit: {
      auto* e = qobject_cast<QLineEdit*>(w);
      auto* pe = qobject_cast<QPlainTextEdit*>(w);
      switch (message) {
        case EM_SETSEL: {
          // The cast through LONG keeps the sign: a -1 passed as 32 bits would otherwise turn into
          // 4294967295.
          int start = static_cast<int>(static_cast<LONG>(wParam));
          int end = static_cast<int>(static_cast<LONG>(lParam));
          if (e) {
            int len = e->text().size();
            if (start < 0) e->deselect();
            else {
              // A negative end means the end of the text, so the pair 0 and -1 selects everything.
              // A negative start, handled above, removes the selection.
              if (end < 0 || end > len) end = len;
              if (start > len) start = len;
              // The two ends may come in either order: 5 and 2 select the three characters from 2.
              e->setSelection(std::min(start, end), std::abs(end - start));
            }
          } else if (pe) {
            QTextCursor c = pe->textCursor();
            int len = pe->toPlainText().size();
            if (start < 0) c.clearSelection();
            else {
              if (end < 0 || end > len) end = len;
              c.setPosition(std::min(start, len));
              // The first setPosition places the anchor, and this one moves just the caret, so the
              // text between them is selected.
              c.setPosition(end, QTextCursor::KeepAnchor);
            }
            pe->setTextCursor(c);
          }
          result = 0;
          return true;
        }
        case EM_GETSEL: {
          int s = 0, en = 0;
          if (e) {
            if (e->hasSelectedText()) {
              s = e->selectionStart();
              en = s + e->selectedText().size();
            } else {
              // QLineEdit gives -1 as the selection start when nothing is selected; the caret
              // position is then reported for both ends.
              s = en = e->cursorPosition();
            }
          } else if (pe) {
            s = pe->textCursor().selectionStart();
            en = pe->textCursor().selectionEnd();
          }
          // Both pointers are optional. The packed reply has 16 bits for either end, so positions
          // above 65535 need the pointers.
          if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(s);
          if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(en);
          result = MAKELONG(s, en);
          return true;
        }
        case EM_LIMITTEXT:
          // Zero lifts the limit to nearly the largest int.
          if (e) e->setMaxLength(wParam ? static_cast<int>(wParam) : 0x7FFFFFFE);
          result = 0;
          return true;
        case EM_SETREADONLY:
          if (e) e->setReadOnly(wParam != 0);
          if (pe) pe->setReadOnly(wParam != 0);
          // The style bit is kept in line with the widget, so code that reads the style sees the
          // current state.
          if (wParam) rec.style |= ES_READONLY;
          else rec.style &= ~static_cast<DWORD>(ES_READONLY);
          result = TRUE;
          return true;
        case EM_REPLACESEL:
          // Qt replaces the selected text, or inserts at the caret when there is none. The change
          // signal then sends EN_CHANGE as for typing.
          if (e) e->insert(QString::fromUtf8(textArg));
          if (pe) pe->insertPlainText(QString::fromUtf8(textArg));
          result = 0;
          return true;
        case EM_GETLINECOUNT:
          result = pe ? std::max(1, pe->blockCount()) : 1;
          return true;
        default:
          return false;
      }
    }
    // ------------------------------------------------------------ static
    case WndKind::Static:
      if (message == STM_SETICON || (message == STM_SETIMAGE && wParam == IMAGE_ICON)) {
        // The two messages carry the icon in different parameters: STM_SETICON in wParam,
        // STM_SETIMAGE in lParam, where wParam holds the image type.
        HICON icon = reinterpret_cast<HICON>(message == STM_SETICON ? wParam : lParam);
        result = reinterpret_cast<LRESULT>(rec.icons[0]);
        rec.icons[0] = icon;
        StaticShow(rec);
        return true;
      }
      if (message == STM_GETICON) {
        result = reinterpret_cast<LRESULT>(rec.icons[0]);
        return true;
      }
      return false;
    // ------------------------------------------------------------ combo box
    case WndKind::ComboBox: {
      auto* c = static_cast<QComboBox*>(w);
      // Qt makes an item current when it is added to an empty combo, while a program expects no
      // selection until it makes one. This undoes that and restores the edit text, both read
      // before the insertion.
      auto keepNoSelection = [&](int before, const QString& editText) {
        if (before < 0 && c->currentIndex() >= 0) {
          c->setCurrentIndex(-1);
          if (c->isEditable()) c->setEditText(editText);
        }
      };
      switch (message) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
          Quiet q(rec);
          int before = c->currentIndex();
          QString edit = c->currentText();
          int at;
          // CBS_SORT applies to CB_ADDSTRING; CB_INSERTSTRING puts the item where it is told even
          // in a sorted combo. There -1 appends, and a position past the end fails.
          if (message == CB_ADDSTRING) at = (rec.style & CBS_SORT) ? SortedPosition(ComboItems(c), textArg) : c->count();
          else {
            at = static_cast<int>(static_cast<LONG>(wParam));
            if (at < 0) at = c->count();
            if (at > c->count()) {
              result = CB_ERR;
              return true;
            }
          }
          // The item starts with the number 0 as its data, so CB_GETITEMDATA has a defined answer
          // before CB_SETITEMDATA is sent.
          c->insertItem(at, QString::fromUtf8(textArg), QVariant::fromValue<qlonglong>(0));
          keepNoSelection(before, edit);
          result = at;
          return true;
        }
        case CB_DELETESTRING: {
          int i = static_cast<int>(wParam);
          if (i < 0 || i >= c->count()) {
            result = CB_ERR;
            return true;
          }
          Quiet q(rec);
          c->removeItem(i);
          // The reply is the number of items left, not the index that was removed.
          result = c->count();
          return true;
        }
        case CB_RESETCONTENT: {
          Quiet q(rec);
          c->clear();
          if (c->isEditable()) c->setEditText(QString());
          result = CB_OKAY;
          return true;
        }
        case CB_GETCOUNT:
          result = c->count();
          return true;
        case CB_GETCURSEL:
          result = c->currentIndex();
          return true;
        case CB_SETCURSEL: {
          Quiet q(rec);
          int i = static_cast<int>(static_cast<LONG>(wParam));
          // An index outside the list clears the selection and replies CB_ERR; programs pass -1
          // for this purpose, so the reply need not mean a mistake.
          if (i < 0 || i >= c->count()) {
            c->setCurrentIndex(-1);
            if (c->isEditable()) c->setEditText(QString());
            result = CB_ERR;
          } else {
            c->setCurrentIndex(i);
            result = i;
          }
          return true;
        }
        case CB_GETLBTEXT:
        case CB_GETLBTEXTLEN: {
          int i = static_cast<int>(wParam);
          if (i < 0 || i >= c->count()) {
            result = CB_ERR;
            return true;
          }
          std::string t = S(c->itemText(i));
          if (message == CB_GETLBTEXT && lParam) {
            // Copies the terminator too, with no limit, so the buffer must hold one byte more than
            // CB_GETLBTEXTLEN reports.
            std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
          }
          result = static_cast<LRESULT>(t.size());
          return true;
        }
        case CB_SETITEMDATA:
        case CB_GETITEMDATA: {
          int i = static_cast<int>(wParam);
          if (i < 0 || i >= c->count()) {
            result = CB_ERR;
            return true;
          }
          if (message == CB_SETITEMDATA) {
            // Stored as a 64-bit number, wide enough for a pointer, which is what programs often
            // keep here.
            c->setItemData(i, QVariant::fromValue<qlonglong>(lParam));
            result = CB_OKAY;
          } else {
            result = static_cast<LRESULT>(c->itemData(i).toLongLong());
          }
          return true;
        }
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
          result = FindItem(ComboItems(c), textArg, static_cast<int>(static_cast<LONG>(wParam)),
                            message == CB_FINDSTRINGEXACT);
          return true;
        case CB_SELECTSTRING: {
          // Matches the beginning of the item's text. If nothing fits, the selection stays and the
          // reply is -1, which is CB_ERR.
          int i = FindItem(ComboItems(c), textArg, static_cast<int>(static_cast<LONG>(wParam)), false);
          if (i >= 0) {
            Quiet q(rec);
            c->setCurrentIndex(i);
          }
          result = i;
          return true;
        }
        case CB_SHOWDROPDOWN:
          if (wParam) c->showPopup();
          else c->hidePopup();
          result = TRUE;
          return true;
        case CB_GETDROPPEDSTATE:
          result = c->view() && c->view()->isVisible();
          return true;
        case CB_LIMITTEXT:
          // A combo without an edit field has nothing to limit but still reports success.
          if (c->lineEdit()) c->lineEdit()->setMaxLength(wParam ? static_cast<int>(wParam) : 0x7FFFFFFE);
          result = TRUE;
          return true;
        default:
          return false;
      }
    }
    // ------------------------------------------------------------ list box
    case WndKind::ListBox: {
      auto* l = static_cast<QListWidget*>(w);
      switch (message) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
          Quiet q(rec);
          int at;
          // Same rules as in the combo box: LB_ADDSTRING respects the sort style, LB_INSERTSTRING
          // does not.
          if (message == LB_ADDSTRING) at = (rec.style & LBS_SORT) ? SortedPosition(ListItems(l), textArg) : l->count();
          else {
            at = static_cast<int>(static_cast<LONG>(wParam));
            if (at < 0) at = l->count();
            if (at > l->count()) {
              result = LB_ERR;
              return true;
            }
          }
          auto* item = new QListWidgetItem(QString::fromUtf8(textArg));
          item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(0));
          // The list widget takes ownership of the item. The position was checked above, before
          // the item was created, so the error return leaks nothing.
          l->insertItem(at, item);
          result = at;
          return true;
        }
        case LB_DELETESTRING: {
          int i = static_cast<int>(wParam);
          if (i < 0 || i >= l->count()) {
            result = LB_ERR;
            return true;
          }
          Quiet q(rec);
          // takeItem hands the item back to us, so it has to be deleted here; the list no longer
          // does it.
          delete l->takeItem(i);
          result = l->count();
          return true;
        }
        case LB_RESETCONTENT: {
          Quiet q(rec);
          l->clear();
          result = 0;
          return true;
        }
        case LB_GETCOUNT:
          result = l->count();
          return true;
        case LB_GETCURSEL: {
          auto sel = l->selectedItems();
          result = sel.isEmpty() ? LB_ERR : l->row(sel.front());
          // In the multiple selection modes the reply is the row with the focus, whether it is
          // selected or not.
          if (l->selectionMode() != QAbstractItemView::SingleSelection) result = l->currentRow();
          return true;
        }
        case LB_SETCURSEL: {
          Quiet q(rec);
          int i = static_cast<int>(static_cast<LONG>(wParam));
          if (i < 0 || i >= l->count()) {
            l->clearSelection();
            // Clearing the selection would leave the focus row, and LB_GETCURSEL would still
            // report it in the multiple modes, so that is reset as well.
            l->setCurrentRow(-1);
            result = LB_ERR;
          } else {
            l->setCurrentRow(i);
            l->item(i)->setSelected(true);
            result = i;
          }
          return true;
        }
        case LB_SETSEL: {
          Quiet q(rec);
          // The parameters are the other way round from most list messages: the row is in lParam
          // and the new state in wParam. Row -1 means all rows.
          int i = static_cast<int>(static_cast<LONG>(lParam));
          if (i == -1) {
            for (int k = 0; k < l->count(); ++k) l->item(k)->setSelected(wParam != 0);
          } else if (i >= 0 && i < l->count()) {
            l->item(i)->setSelected(wParam != 0);
          }
          result = 0;
          return true;
        }
        case LB_GETSEL: {
          int i = static_cast<int>(wParam);
          result = (i >= 0 && i < l->count()) ? (l->item(i)->isSelected() ? 1 : 0) : LB_ERR;
          return true;
        }
        case LB_GETTEXT:
        case LB_GETTEXTLEN: {
          int i = static_cast<int>(wParam);
          if (i < 0 || i >= l->count()) {
            result = LB_ERR;
            return true;
          }
          std::string t = S(l->item(i)->text());
          // As with the combo box, the copy includes the terminator, and the caller must have
          // sized the buffer with LB_GETTEXTLEN plus one.
          if (message == LB_GETTEXT && lParam) std::memcpy(reinterpret_cast<char*>(lParam), t.c_str(), t.size() + 1);
          result = static_cast<LRESULT>(t.size());
          return true;
        }
        case LB_SETITEMDATA:
        case LB_GETITEMDATA: {
          int i = static_cast<int>(wParam);
          if (i < 0 || i >= l->count()) {
            result = LB_ERR;
            return true;
          }
          if (message == LB_SETITEMDATA) {
            l->item(i)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(lParam));
            result = 0;
          } else {
            result = static_cast<LRESULT>(l->item(i)->data(Qt::UserRole).toLongLong());
          }
          return true;
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
          result = FindItem(ListItems(l), textArg, static_cast<int>(static_cast<LONG>(wParam)),
                            message == LB_FINDSTRINGEXACT);
          return true;
        case LB_SELECTSTRING: {
          int i = FindItem(ListItems(l), textArg, static_cast<int>(static_cast<LONG>(wParam)), false);
          if (i >= 0) {
            Quiet q(rec);
            l->setCurrentRow(i);
          }
          result = i;
          return true;
        }
        case LB_SETTOPINDEX: {
          int i = static_cast<int>(wParam);
          if (i < 0 || i >= l->count()) {
            result = LB_ERR;
            return true;
          }
          l->scrollToItem(l->item(i), QAbstractItemView::PositionAtTop);
          result = 0;
          return true;
        }
        case LB_GETTOPINDEX: {
          // A point just inside the view's top left corner hits the first visible row. An empty
          // list has nothing there and gives 0.
          QListWidgetItem* top = l->itemAt(2, 2);
          result = top ? l->row(top) : 0;
          return true;
        }
        default:
          return false;
      }
    }
    // ------------------------------------------------------------ progress bar
    case WndKind::Progress:
      switch (message) {
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
          // The reply is the former range, packed in 16 bits per limit, so it must be taken before
          // the new limits are stored.
          result = MAKELONG(rec.lo, rec.hi);
          if (message == PBM_SETRANGE) {
            // Both halves are read as unsigned here, so this form covers 0 to 65535. Negative or
            // larger limits need PBM_SETRANGE32.
            rec.lo = LOWORD(lParam);
            rec.hi = HIWORD(lParam);
          } else {
            rec.lo = static_cast<int>(static_cast<LONG>(wParam));
            rec.hi = static_cast<int>(static_cast<LONG>(lParam));
          }
          // The position has to follow the new limits before the bar is updated: 80 in a range cut
          // to 0 to 50 becomes 50.
          rec.pos = Clamp(rec.pos, rec.lo, rec.hi);
          ApplyProgress(rec);
          return true;
        }
        case PBM_GETRANGE: {
          if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{rec.lo, rec.hi};
          // wParam picks which limit the reply holds, the low one when it is nonzero; the
          // structure, if given, receives both.
          result = wParam ? rec.lo : rec.hi;
          return true;
        }
        case PBM_SETPOS:
          // The set, delta and step messages reply with the position before the change, so it is
          // read first.
          result = rec.pos;
          rec.pos = Clamp(static_cast<int>(static_cast<LONG>(wParam)), rec.lo, rec.hi);
          ApplyProgress(rec);
          return true;
        case PBM_DELTAPOS:
          result = rec.pos;
          rec.pos = Clamp(rec.pos + static_cast<int>(static_cast<LONG>(wParam)), rec.lo, rec.hi);
          ApplyProgress(rec);
          return true;
        case PBM_SETSTEP:
          result = rec.step;
          rec.step = static_cast<int>(static_cast<LONG>(wParam));
          return true;
        case PBM_STEPIT:
          result = rec.pos;
          rec.pos += rec.step;
          // In the range 0 to 100 with step 10, a bar at 95 reaches 105 and continues at 5. The
          // Clamp after it catches a step larger than the range and a negative step below the
          // minimum.
          if (rec.pos > rec.hi) rec.pos = rec.lo + (rec.pos - rec.hi);  // wraps round, as the original
          rec.pos = Clamp(rec.pos, rec.lo, rec.hi);
          ApplyProgress(rec);
          return true;
        case PBM_GETPOS:
          result = rec.pos;
          return true;
        default:
          return false;
      }
    // ------------------------------------------------------------ trackbar
    case WndKind::Trackbar:
      switch (message) {
        case TBM_GETPOS: result = rec.pos; return true;
        case TBM_GETRANGEMIN: result = rec.lo; return true;
        case TBM_GETRANGEMAX: result = rec.hi; return true;
        case TBM_SETPOS:
          // The position is in lParam; wParam is not looked at, and the slider is updated in
          // either case.
          rec.pos = Clamp(static_cast<int>(static_cast<LONG>(lParam)), rec.lo, rec.hi);
          ApplySlider(rec);
          result = 0;
          return true;
        case TBM_SETRANGE:
          // The halves are read as signed, unlike for the progress bar, so a range such as -50 to
          // 50 survives the packing.
          rec.lo = static_cast<short>(LOWORD(lParam));
          rec.hi = static_cast<short>(HIWORD(lParam));
          rec.pos = Clamp(rec.pos, rec.lo, rec.hi);
          ApplySlider(rec);
          result = 0;
          return true;
        case TBM_SETRANGEMIN:
          rec.lo = static_cast<int>(static_cast<LONG>(lParam));
          // If the new minimum lies above the maximum, Clamp gives the minimum, so the record
          // stays usable until the other limit arrives.
          rec.pos = Clamp(rec.pos, rec.lo, rec.hi);
          ApplySlider(rec);
          result = 0;
          return true;
        case TBM_SETRANGEMAX:
          rec.hi = static_cast<int>(static_cast<LONG>(lParam));
          rec.pos = Clamp(rec.pos, rec.lo, rec.hi);
          ApplySlider(rec);
          result = 0;
          return true;
        case TBM_SETTICFREQ:
          // At least 1, because the frequency is a divisor in TBM_GETNUMTICS and the step of the
          // loop that draws the tics.
          rec.ticFreq = std::max(1, static_cast<int>(wParam));
          static_cast<QSlider*>(w)->setTickInterval(static_cast<int>(wParam));
          w->update();
          result = 0;
          return true;
        case TBM_GETTHUMBRECT:
        case TBM_GETCHANNELRECT: {
          auto* r = reinterpret_cast<RECT*>(lParam);
          if (auto* sw = dynamic_cast<SliderWidget*>(w); sw && r) {
            // Answered from the same functions that draw the parts and test the mouse, so a
            // program that paints over them meets the same pixels.
            QRect q = message == TBM_GETTHUMBRECT ? sw->Thumb(rec.style) : sw->Channel(rec.style);
            *r = RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
          }
          result = 0;
          return true;
        }
        case TBM_SETSEL:
          rec.selStart = static_cast<short>(LOWORD(lParam));
          rec.selEnd = static_cast<short>(HIWORD(lParam));
          // A program that sets several values can pass 0 to hold back the repaint. The next
          // Refresh notices the changed selection by itself.
          if (wParam) w->update();
          result = 0;
          return true;
        case TBM_SETSELSTART:
        case TBM_SETSELEND:
          (message == TBM_SETSELSTART ? rec.selStart : rec.selEnd) = static_cast<int>(static_cast<LONG>(lParam));
          if (wParam) w->update();
          result = 0;
          return true;
        case TBM_GETSELSTART: result = rec.selStart; return true;
        case TBM_GETSELEND: result = rec.selEnd; return true;
        case TBM_CLEARSEL:
          rec.selStart = rec.selEnd = 0;
          if (wParam) w->update();
          result = 0;
          return true;
        case TBM_GETNUMTICS: {
          if (rec.style & TBS_NOTICKS) return result = 0, true;
          int span = std::max(0, rec.hi - rec.lo);
          // One tic at the minimum, one per full step, and one more at the maximum if the last
          // step falls short: 0 to 10 by 4 gives 2 + 1 + 1 = 4, and 0 to 100 by 10 gives 11.
          // Without automatic tics the two ends remain.
          result = (rec.style & TBS_AUTOTICKS) ? span / std::max(1, rec.ticFreq) + 1 + (span % std::max(1, rec.ticFreq) ? 1 : 0) : 2;
          return true;
        }
        case TBM_SETPAGESIZE:
          result = rec.page;
          rec.page = static_cast<int>(static_cast<LONG>(lParam));
          ApplySlider(rec);
          return true;
        case TBM_GETPAGESIZE: result = rec.page; return true;
        case TBM_SETLINESIZE:
          result = rec.line;
          rec.line = static_cast<int>(static_cast<LONG>(lParam));
          ApplySlider(rec);
          return true;
        case TBM_GETLINESIZE: result = rec.line; return true;
        case TBM_CLEARTICS:
        case TBM_SETTIC: result = TRUE; return true;
        default: return false;
      }
    // ------------------------------------------------------------ tab control
    case WndKind::Tab: {
      auto* t = static_cast<TabWidget*>(w);
      QTabBar* bar = t->bar;
      switch (message) {
        case TCM_GETITEMCOUNT: result = bar->count(); return true;
        case TCM_GETCURSEL: result = bar->currentIndex(); return true;
        case TCM_SETCURSEL: {
          // Switching by message must not send TCN_SELCHANGE, which the handler of currentChanged
          // would do.
          Quiet q(rec);
          // The reply is the tab selected before, so it is read ahead of the switch; an index
          // outside the tabs changes nothing and gives -1.
          result = bar->currentIndex();
          int i = static_cast<int>(wParam);
          if (i >= 0 && i < bar->count()) bar->setCurrentIndex(i);
          else result = -1;
          return true;
        }
        case TCM_INSERTITEM: {
          const TCITEM* item = reinterpret_cast<const TCITEM*>(lParam);
          if (!item) {
            result = -1;
            return true;
          }
          // The first tab inserted becomes current in Qt, which would reach the parent as a
          // selection change.
          Quiet q(rec);
          // The index is brought into the list: below 0 becomes the front, beyond the last tab the
          // end.
          int at = std::min(std::max(0, static_cast<int>(wParam)), bar->count());
          QString text = (item->mask & TCIF_TEXT) && item->pszText ? QString::fromUtf8(item->pszText) : QString();
          at = bar->insertTab(at, text);
          bar->setTabData(at, QVariant::fromValue<qlonglong>((item->mask & TCIF_PARAM) ? item->lParam : 0));
          // The bar's height hint differs between no tabs and some, and the frame is placed by it,
          // so the bar is resized and the frame repainted here without waiting for a resize of the
          // control.
          bar->resize(std::max(0, t->width() - 4), bar->sizeHint().height());
          t->update();
          result = at;
          return true;
        }
        case TCM_SETITEM:
        case TCM_GETITEM: {
          int i = static_cast<int>(wParam);
          TCITEM* item = reinterpret_cast<TCITEM*>(lParam);
          if (!item || i < 0 || i >= bar->count()) {
            result = FALSE;
            return true;
          }
          if (message == TCM_SETITEM) {
            // Just the fields named in the mask are changed, so a program can set the text and
            // keep the data, or the reverse.
            if ((item->mask & TCIF_TEXT) && item->pszText) bar->setTabText(i, QString::fromUtf8(item->pszText));
            if (item->mask & TCIF_PARAM) bar->setTabData(i, QVariant::fromValue<qlonglong>(item->lParam));
          } else {
            // Text is returned into the caller's buffer, limited by cchTextMax; the caller
            // supplies both along with the mask.
            if ((item->mask & TCIF_TEXT) && item->pszText)
              CopyToBuffer(S(bar->tabText(i)), item->pszText, item->cchTextMax);
            if (item->mask & TCIF_PARAM) item->lParam = static_cast<LPARAM>(bar->tabData(i).toLongLong());
          }
          result = TRUE;
          return true;
        }
        case TCM_DELETEITEM: {
          int i = static_cast<int>(wParam);
          if (i < 0 || i >= bar->count()) {
            result = FALSE;
            return true;
          }
          // Removing the current tab makes Qt choose another, which is not the user's doing and is
          // not reported.
          Quiet q(rec);
          bar->removeTab(i);
          result = TRUE;
          return true;
        }
        case TCM_DELETEALLITEMS: {
          Quiet q(rec);
          while (bar->count()) bar->removeTab(0);
          result = TRUE;
          return true;
        }
        case TCM_GETITEMRECT: {
          int i = static_cast<int>(wParam);
          RECT* r = reinterpret_cast<RECT*>(lParam);
          if (!r || i < 0 || i >= bar->count()) {
            result = FALSE;
            return true;
          }
          // tabRect counts from the bar, which sits 2 pixels inside the control, so the rectangle
          // is moved into the control's coordinates.
          QRect q = bar->tabRect(i).translated(bar->pos());
          *r = RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
          result = TRUE;
          return true;
        }
        case TCM_ADJUSTRECT: {
          RECT* r = reinterpret_cast<RECT*>(lParam);
          if (r) {
            int top = t->TabHeight();
            // A nonzero wParam turns a display area into the control rectangle around it; zero
            // does the reverse. With tabs 24 high, the control 0, 0, 200, 100 gives the display
            // area 4, 26, 196, 96, and the two branches undo each other exactly.
            if (wParam) {
              r->left -= 4;
              r->right += 4;
              r->bottom += 4;
              r->top -= top + 2;
            } else {
              r->left += 4;
              r->right -= 4;
              r->bottom -= 4;
              r->top += top + 2;
            }
          }
          result = 0;
          return true;
        }
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

}  // namespace selvane::mfc
