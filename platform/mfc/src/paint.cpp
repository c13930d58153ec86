// Invalidation and WM_PAINT: what a window has to repaint is collected on the
// UI thread; the window's widget sends WM_PAINT when it repaints, BeginPaint
// erases (WM_ERASEBKGND) and hands out a context limited to that region, and
// the widget then shows the retained image.
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <mfc/gdi.h>

#include "gdi_internal.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

bool IsHost(const WindowRecord& rec) { return rec.kind == WndKind::Generic || rec.kind == WndKind::Dialog; }

QRect ClientRect(const WindowRecord& rec) { return rec.widget ? rec.widget->rect() : QRect(); }

// A null region means the whole client area. Region and flag are copied into the lambda because it
// may run after the caller has returned, and the client area is measured only when it does run.
void Invalidate(HWND hWnd, const QRegion* region, bool erase) {
  auto apply = [hWnd, r = region ? *region : QRegion(), whole = region == nullptr, erase] {
    RecordPtr rec = Find(hWnd);
    if (!rec || !rec->widget) return;
    QRegion add = whole ? QRegion(ClientRect(*rec)) : (r & ClientRect(*rec));
    // A region wholly outside the client area, or a window of no size, causes no repaint.
    if (add.isEmpty()) return;
    // Only windows that paint through a retained surface collect a region. Other controls are
    // drawn by Qt and just need the update below.
    if (IsHost(*rec) || rec->selfDrawn || rec->overlay) {
      rec->invalid |= add;
      // The erase request sticks: a later call without erase does not cancel it.
      if (erase) rec->eraseNeeded = true;
    }
    rec->widget->update(add);
    if (rec->overlay) rec->overlay->update(add);
  };
  // From another thread the work is posted, so the region may not have been recorded yet when the
  // call returns.
  if (IsUiThread()) apply();
  else PostToUi(apply);
}

// Looks for a WM_PAINT entry in the message map of the attached object, so a window without an
// object never counts.
bool PaintsItself(const WindowRecord& rec) { return rec.wnd && rec.wnd->FindMessageEntry(WM_PAINT); }

// Shows a control's surface above the control's own drawing: what is drawn
// through a device context of the control, and what its object paints on
// WM_PAINT.
class Overlay : public QWidget {
 public:
  // As a child of the control, the overlay is deleted with it. Mouse events pass through and it
  // takes no focus, so the control underneath stays usable.
  Overlay(HWND h, QWidget* control) : QWidget(control), hwnd_(h) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(control->rect());
    // Watching the control's events lets the overlay follow its size and stay on top.
    control->installEventFilter(this);
    show();
    raise();
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == parent() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // A child added later would be stacked above the overlay and hide part of it.
    if (obj == parent() && e->type() == QEvent::ChildAdded) raise();
    // False lets the control still handle the event itself.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    RecordPtr rec = Find(hwnd_);
    if (!rec) return;
    ActiveWidgetGuard guard(this);
    // This has to come before the lock below: it takes the same surface lock itself, and a
    // std::mutex cannot be locked twice by one thread.
    PaintOverlay(hwnd_);
    std::shared_ptr<RetainedSurface> surface = rec->surface;
    std::lock_guard<std::mutex> lock(surface->lock);
    if (!surface->image.isNull()) {
      QPainter p(this);
      p.drawImage(0, 0, surface->image);
    }
  }

 private:
  HWND hwnd_;
};

}  // namespace

// WM_PAINT of a control whose object paints it, into the surface the overlay shows.
void PaintOverlay(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  if (!rec || !rec->widget) return;
  std::shared_ptr<RetainedSurface> surface = rec->surface;
  QSize size = rec->widget->size();
  bool resized;
  {
    std::lock_guard<std::mutex> lock(surface->lock);
    resized = surface->image.size() != size;
    if (rec->overlay) surface->presenter = rec->overlay;
  }
  // A first paint or a changed size makes the old image useless, so the surface is resized and the
  // whole area becomes invalid, to be erased too.
  if (resized || !rec->painted) {
    SizeSurface(*surface, size);
    rec->invalid = QRegion(QRect(QPoint(0, 0), size));
    rec->eraseNeeded = true;
    rec->painted = true;
  }
  if (rec->invalid.isEmpty()) return;
  // The overlay may exist only to show what was drawn through a device context. Then no WM_PAINT
  // is sent and the collected region is simply dropped.
  if (!PaintsItself(*rec)) {
    rec->invalid = QRegion();
    rec->eraseNeeded = false;
    return;
  }
  surface->painting++;
  Dispatch(hWnd, WM_PAINT, 0, 0);
  surface->painting--;
  // The handler may have destroyed the window, so the record is looked up again. Clearing the
  // region covers a handler that did not call BeginPaint.
  if (RecordPtr again = Find(hWnd)) again->invalid = QRegion();
}

// Gives a control an overlay (UI thread); nothing for windows that show their surface themselves.
void EnsureOverlay(HWND hWnd) {
  auto make = [hWnd] {
    RecordPtr rec = Find(hWnd);
    // Needs a widget, and does nothing on a second call or for windows that present their own
    // surface.
    if (!rec || !rec->widget || rec->overlay || IsHost(*rec) || rec->selfDrawn) return;
    auto* o = new Overlay(hWnd, rec->widget);
    rec->overlay = o;
    std::lock_guard<std::mutex> lock(rec->surface->lock);
    rec->surface->presenter = o;
  };
  if (IsUiThread()) make();
  else RunOnUi(make);
}

// Attaching an object can bring in a WM_PAINT handler, which is when a control first needs an
// overlay.
void OnAttached(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  if (rec && PaintsItself(*rec)) EnsureOverlay(hWnd);
}

// Runs WM_PAINT for what is invalid (host widgets), called from their paint event.
void PaintHost(HWND hWnd) {
  RecordPtr rec = Find(hWnd);
  if (!rec || !rec->widget) return;
  std::shared_ptr<RetainedSurface> surface = rec->surface;
  QSize size = rec->widget->size();
  bool resized;
  {
    std::lock_guard<std::mutex> lock(surface->lock);
    resized = surface->image.size() != size;
    // The host's own widget presents the surface here, where PaintOverlay names the overlay.
    surface->presenter = rec->widget;
  }
  if (resized || !rec->painted) {
    SizeSurface(*surface, size);
    // The old region was measured against the old size, so it is replaced rather than added to.
    rec->invalid = QRegion(QRect(QPoint(0, 0), size));
    rec->eraseNeeded = true;
    rec->painted = true;
  }
  if (rec->invalid.isEmpty()) return;
  // The surface lock is not held while the handler runs, since drawing code may need it.
  surface->painting++;
  Dispatch(hWnd, WM_PAINT, 0, 0);
  surface->painting--;
  if (RecordPtr again = Find(hWnd)) again->invalid = QRegion();
}

// Redraws the image through draw only if the size changed, it was never painted, or something is
// invalid; otherwise the retained image stands.
void RefreshSelfDrawn(HWND hWnd, QWidget* widget, const std::function<void(HDC)>& draw) {
  RecordPtr rec = Find(hWnd);
  if (!rec || !widget) return;
  std::shared_ptr<RetainedSurface> surface = rec->surface;
  QSize size = widget->size();
  bool resized;
  {
    std::lock_guard<std::mutex> lock(surface->lock);
    resized = surface->image.size() != size;
    surface->presenter = widget;
  }
  if (resized || !rec->painted || !rec->invalid.isEmpty()) {
    SizeSurface(*surface, size);
    rec->painted = true;
    // Cleared before drawing, so an invalidation made by draw itself is kept for the next round.
    rec->invalid = QRegion();
    surface->painting++;
    // No region is passed: a self-drawn control is redrawn as a whole, not just where it is
    // invalid.
    HDC dc = NewWindowDc(hWnd, nullptr);
    if (dc) {
      draw(dc);
      ReleaseDC(hWnd, dc);
    }
    surface->painting--;
  }
}

void PaintSelfDrawn(HWND hWnd, QWidget* widget, const std::function<void(HDC)>& draw) {
  RefreshSelfDrawn(hWnd, widget, draw);
  // Looked up after the refresh, since draw may have destroyed the window.
  RecordPtr rec = Find(hWnd);
  if (!rec) return;
  QPainter p(widget);
  std::shared_ptr<RetainedSurface> surface = rec->surface;
  std::lock_guard<std::mutex> lock(surface->lock);
  if (!surface->image.isNull()) p.drawImage(0, 0, surface->image);
}

// What the window class does with WM_PAINT and WM_ERASEBKGND by default.
bool DefaultPaint(WindowRecord& rec, UINT message, WPARAM wParam, LRESULT& result) {
  if (message == WM_PAINT) {
    // False leaves the message to the caller; only host windows get a default paint.
    if (!IsHost(rec)) return false;
    PAINTSTRUCT ps;
    // The pair draws nothing itself, but BeginPaint erases the background if that is due and
    // empties the invalid region.
    BeginPaint(rec.hwnd, &ps);
    EndPaint(rec.hwnd, &ps);
    result = 0;
    return true;
  }
  if (message == WM_ERASEBKGND) {
    HBRUSH brush = rec.classBrush;
    // A dialog gets the button face color whatever its class brush is.
    if (rec.kind == WndKind::Dialog) brush = GetSysColorBrush(COLOR_BTNFACE);
    if (brush && rec.widget) {
      RECT r{0, 0, rec.widget->width(), rec.widget->height()};
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
    }
    // The erase counts as done even with no brush, so BeginPaint reports fErase as FALSE.
    result = 1;
    return true;
  }
  return false;
}

}  // namespace selvane::mfc

using namespace selvane::mfc;

BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL erase) {
  if (!Find(hWnd)) return FALSE;
  if (rect) {
    // A RECT excludes its right and bottom edges, while a QRect made from two points includes
    // both. {0, 0, 10, 10} becomes corners (0, 0) and (9, 9), 10 pixels each way.
    QRegion r(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)));
    Invalidate(hWnd, &r, erase != FALSE);
  } else {
    Invalidate(hWnd, nullptr, erase != FALSE);
  }
  return TRUE;
}

BOOL InvalidateRgn(HWND hWnd, HRGN rgn, BOOL erase) {
  if (!rgn) return InvalidateRect(hWnd, nullptr, erase);
  RECT box;
  // Only the bounding box is used, so an L-shaped region invalidates the full rectangle around it.
  if (GetRgnBox(rgn, &box) == RGN_ERROR) return FALSE;
  return InvalidateRect(hWnd, &box, erase);
}

BOOL ValidateRect(HWND hWnd, const RECT* rect) {
  auto apply = [hWnd, r = rect ? *rect : RECT{0, 0, 0, 0}, whole = rect == nullptr] {
    RecordPtr rec = Find(hWnd);
    if (!rec) return;
    if (whole) rec->invalid = QRegion();
    else rec->invalid -= QRegion(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
    // The erase request lasts as long as some part is still invalid.
    if (rec->invalid.isEmpty()) rec->eraseNeeded = false;
  };
  if (!Find(hWnd)) return FALSE;
  if (IsUiThread()) apply();
  else PostToUi(apply);
  return TRUE;
}

BOOL GetUpdateRect(HWND hWnd, LPRECT rect, BOOL) {
  RecordPtr rec = Find(hWnd);
  if (!rec) return FALSE;
  QRect b = rec->invalid.boundingRect();
  // QRect's right and bottom are the last pixels inside, so 1 is added to get back to RECT's
  // exclusive edges. An empty region gives zeros and FALSE.
  if (rect) *rect = b.isEmpty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return !b.isEmpty();
}

BOOL RedrawWindow(HWND hWnd, const RECT* rect, HRGN rgn, UINT flags) {
  if (!Find(hWnd)) return FALSE;
  if (flags & RDW_INVALIDATE) {
    if (rgn) InvalidateRgn(hWnd, rgn, (flags & RDW_ERASE) != 0);
    else InvalidateRect(hWnd, rect, (flags & RDW_ERASE) != 0);
  }
  // The order matters: validation takes away from what was just invalidated, and the immediate
  // update comes last so that it sees the outcome.
  if (flags & RDW_VALIDATE) ValidateRect(hWnd, rect);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hWnd);
  return TRUE;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT ps) {
  RecordPtr rec = Find(hWnd);
  if (!rec || !ps) return nullptr;
  *ps = PAINTSTRUCT{};
  // The region and erase request are taken out of the record before WM_ERASEBKGND is sent, so a
  // nested BeginPaint finds nothing left to do.
  QRegion region = rec->invalid;
  bool erase = rec->eraseNeeded;
  rec->invalid = QRegion();
  rec->eraseNeeded = false;
  HDC dc = NewWindowDc(hWnd, &region);
  if (!dc) return nullptr;
  ps->hdc = dc;
  QRect b = region.boundingRect();
  ps->rcPaint = b.isEmpty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  ps->fErase = TRUE;
  // A nonzero answer means that the background was erased, which leaves fErase FALSE; zero leaves
  // the erasing to the painter.
  if (erase) ps->fErase = Dispatch(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  ReleaseDC(hWnd, ps->hdc);
  return TRUE;
}

int SetWindowRgn(HWND hWnd, HRGN rgn, BOOL redraw) {
  RecordPtr rec = Find(hWnd);
  if (!rec) return 0;
  RECT box{0, 0, 0, 0};
  // A null region, or one whose box cannot be read, takes the mask away instead of setting one.
  bool have = rgn && GetRgnBox(rgn, &box) != RGN_ERROR;
  QRegion mask;
  if (have) {
    // The region's rectangles, as the window shows them.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(probe, rgn, nullptr, RGN_COPY);
    for (int y = box.top; y < box.bottom; ++y) {
      int start = -1;
      // The scan runs one column past the box, where in is always false, so a run touching the
      // right edge is closed too. With a box 0..10 wide and filled, x = 10 ends the run and adds
      // QRect(0, y, 10, 1).
      for (int x = box.left; x <= box.right; ++x) {
        bool in = x < box.right && PtInRegion(probe, x, y);
        if (in && start < 0) start = x;
        if (!in && start >= 0) {
          mask |= QRect(start, y, x - start, 1);
          start = -1;
        }
      }
    }
    DeleteObject(probe);
    DeleteObject(rgn);  // the window owns the region now
  }
  RunOnUi([&] {
    // The window is looked up again because this runs on the UI thread, where it may have gone in
    // the meantime.
    RecordPtr r = Find(hWnd);
    if (!r || !r->widget) return;
    if (have) r->widget->setMask(mask);
    else r->widget->clearMask();
    if (redraw) r->widget->update();
  });
  return 1;
}

// ---------------------------------------------------------------- CWnd
CDC* CWnd::BeginPaint(LPPAINTSTRUCT ps) { return CDC::FromHandle(::BeginPaint(m_hWnd, ps)); }
void CWnd::EndPaint(LPPAINTSTRUCT ps) { ::EndPaint(m_hWnd, ps); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
void CWnd::ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
BOOL CWnd::GetUpdateRect(LPRECT rect, BOOL erase) { return ::GetUpdateRect(m_hWnd, rect, erase); }
BOOL CWnd::RedrawWindow(LPCRECT rect, CRgn* rgn, UINT flags) {
  return ::RedrawWindow(m_hWnd, rect, rgn ? static_cast<HRGN>(*rgn) : nullptr, flags);
}
int CWnd::SetWindowRgn(HRGN rgn, BOOL redraw) { return ::SetWindowRgn(m_hWnd, rgn, redraw); }
