// Drawing objects (pens, brushes, bitmaps, regions, fonts from LOGFONT) and
// device contexts that draw into a window's retained image or a bitmap.
// Lines, frames and raster operations follow the pixel rules of the
// platform's drawing calls: a line leaves out its last point, a rectangle's
// frame lies inside its right and bottom edges, fills stop one pixel short.
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <mfc/gdi.h>
#include <win32/shell_path.h>

#include "gdi_internal.h"
#include "resources_internal.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

// Fonts have no kind here. They live in a separate table reached through NewFont and FontOf, so
// code that gets a miss from Obj goes on to ask FontOf.
enum class ObjKind { Pen, Brush, Bitmap, Region };

// One record serves four kinds of object, and kind decides which fields mean something. Callers
// hold it by shared pointer, so it outlives the removal of its handle.
struct GdiObj {
  ObjKind kind = ObjKind::Pen;
  bool stock = false;
  COLORREF color = 0;
  int style = 0;  // pen style or brush style
  int width = 1;  // pen width
  int hatch = 0;
  std::shared_ptr<RetainedSurface> bits;  // bitmaps, pattern brushes
  int bpp = 32;
  QRegion region;
};

// Guards the object table, the LOGFONT table and the handle counter. It is released before a
// looked-up record is used; pixels have their own lock inside the surface.
std::mutex g_gdiLock;
// Object handles count up from here and DC handles from 0x60000000, so the two ranges start far
// apart. The counter is not wound back, and the values stay well above the 1 to 64 that BrushOf
// reads as system colours.
std::uintptr_t g_nextGdi = 0x20000000;
std::map<HGDIOBJ, std::shared_ptr<GdiObj>>& Objects() {
  static std::map<HGDIOBJ, std::shared_ptr<GdiObj>> m;
  return m;
}
// Remembers the LOGFONT a font was created from, so that GetObject can return it unchanged instead
// of rebuilding it from the Qt font.
std::map<HFONT, LOGFONT>& LogFonts() {
  static std::map<HFONT, LOGFONT> m;
  return m;
}

HGDIOBJ AddObject(std::shared_ptr<GdiObj> obj) {
  std::lock_guard<std::mutex> lock(g_gdiLock);
  HGDIOBJ h = reinterpret_cast<HGDIOBJ>(g_nextGdi);
  g_nextGdi += 4;
  Objects()[h] = std::move(obj);
  return h;
}

// Returns null for an unknown handle, and also for a font. The lock is taken inside, so the caller
// must not already hold g_gdiLock.
std::shared_ptr<GdiObj> Obj(HGDIOBJ h) {
  std::lock_guard<std::mutex> lock(g_gdiLock);
  auto it = Objects().find(h);
  return it == Objects().end() ? nullptr : it->second;
}

std::shared_ptr<RetainedSurface> NewBits(int w, int h, QRgb fill) {
  auto s = std::make_shared<RetainedSurface>();
  // Negative sizes become 0. An empty bitmap ends up with a null image: for 0 by 5 the size says
  // (0, 5) and there are no pixels, which is what the isNull tests in the drawing calls look for.
  s->size = QSize(std::max(w, 0), std::max(h, 0));
  s->image = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
  s->image.fill(fill);
  if (w <= 0 || h <= 0) s->image = QImage();
  return s;
}

// ---------------------------------------------------------------- DC records
struct DcState {
  // SaveDC and RestoreDC copy this state as a whole, so a new setting belongs here if it is to be
  // saved. A null pen draws as a solid black line one pixel wide, and a null font as the
  // application font.
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  COLORREF text = 0;
  COLORREF bk = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretch = BLACKONWHITE;
  POINT pos{0, 0};
  // Kept apart from the region so that an empty clip can mean that nothing may be drawn, as
  // opposed to no clip being set.
  bool hasClip = false;
  QRegion clip;  // device coordinates
  // A logical point becomes a device point by adding viewport minus window. With viewport (10, 0)
  // and window (3, 0), logical x 5 lands on 12.
  QPoint viewport{0, 0};
  QPoint window{0, 0};
};

struct DcRecord {
  HWND hwnd = nullptr;
  // Set for compatible DCs and for the screen's scratch DC. It keeps Done from presenting, and it
  // is the condition for selecting a bitmap.
  bool memory = false;
  bool hasBase = false;
  QRegion base;  // BeginPaint's update region
  DcState st;
  std::vector<DcState> saved;
  // Held by shared pointer, so a bitmap deleted while still selected keeps its pixels until the DC
  // lets go of them.
  std::shared_ptr<RetainedSurface> surface;  // window surface or selected bitmap's bits
  // The CDC that FromHandle gives out for this DC. It dies with the record, so a pointer to it
  // must not be kept past the release of the DC.
  std::unique_ptr<CDC> stand;
};

// Guards the DC table and the state in each record. Code holding it may go on to take g_gdiLock,
// through Obj or GetStockObject; keep to that order, because the reverse could deadlock.
std::mutex g_dcLock;
std::uintptr_t g_nextDc = 0x60000000;
std::map<HDC, std::shared_ptr<DcRecord>>& Dcs() {
  static std::map<HDC, std::shared_ptr<DcRecord>> m;
  return m;
}

// Takes and releases g_dcLock itself. The mutex is not recursive, so callers look the record up
// first and lock afterwards to read or change it.
std::shared_ptr<DcRecord> Dc(HDC dc) {
  std::lock_guard<std::mutex> lock(g_dcLock);
  auto it = Dcs().find(dc);
  return it == Dcs().end() ? nullptr : it->second;
}

HDC AddDc(std::shared_ptr<DcRecord> rec) {
  std::lock_guard<std::mutex> lock(g_dcLock);
  HDC h = reinterpret_cast<HDC>(g_nextDc);
  g_nextDc += 4;
  Dcs()[h] = std::move(rec);
  return h;
}

// One black pixel, made on first use and shared by the memory DCs that have no other bitmap
// selected yet. Drawing into such a DC lands on this shared pixel.
HBITMAP DefaultBitmap() {
  static HBITMAP h = [] {
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjKind::Bitmap;
    o->stock = true;
    o->bpp = 1;
    o->bits = NewBits(1, 1, 0xFF000000);
    return static_cast<HBITMAP>(AddObject(o));
  }();
  return h;
}

QFont FontOfHandle(HFONT font) {
  if (QFont* f = FontOf(font)) return *f;
  return QApplication::font();
}

// Everything a drawing call needs, taken under the DC lock.
struct Target {
  // A snapshot: later changes to the DC do not reach a drawing call that has already started. The
  // pixels are shared, so surface->lock is still needed to touch them.
  std::shared_ptr<RetainedSurface> surface;
  DcState st;
  QRegion clip;  // device coordinates, within the image
  QPoint offset;  // logical to device
  bool window = false;
};

// Fails for an unknown DC or one without a surface. The record is looked up before the lock is
// taken, because Dc locks the same mutex.
bool Prepare(HDC dc, Target& t) {
  std::shared_ptr<DcRecord> rec = Dc(dc);
  if (!rec) return false;
  std::lock_guard<std::mutex> lock(g_dcLock);
  t.surface = rec->surface;
  if (!t.surface) return false;
  t.st = rec->st;
  t.window = !rec->memory;
  t.offset = rec->st.viewport - rec->st.window;
  // Starts from the whole surface and narrows by the paint region, then by the selected clip. A
  // drawing call can therefore not widen what BeginPaint allowed.
  QRegion clip(QRect(QPoint(0, 0), t.surface->size));
  if (rec->hasBase) clip &= rec->base;
  if (rec->st.hasClip) clip &= rec->st.clip;
  t.clip = clip;
  return true;
}

// Call this after the surface lock is released, since presenting takes that lock again. Memory DCs
// have nothing to show and are skipped.
void Done(const Target& t) {
  if (t.window) PresentSurface(t.surface);
}

// A COLORREF keeps red in its low byte while a QRgb keeps blue there, so the channels are taken
// apart and put together again. The result has full alpha.
QRgb Opaque(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

QRgb Rop2(QRgb d, QRgb p, int rop) {
  // Codes run from 1 to 16, and one less than the code is a four-bit truth table: bit 0 for
  // neither colour, bit 1 for destination alone, bit 2 for pen alone, bit 3 for both. R2_XORPEN is
  // 7, giving 6, binary 0110, which is pen or destination but not both.
  unsigned code = static_cast<unsigned>(rop - 1) & 0xF;
  quint32 P = p & 0xFFFFFF, D = d & 0xFFFFFF, r = 0;
  if (code & 1) r |= ~P & ~D;
  if (code & 2) r |= ~P & D;
  if (code & 4) r |= P & ~D;
  if (code & 8) r |= P & D;
  // The alpha bits took no part in the operation, so they are set to opaque here.
  return 0xFF000000u | (r & 0xFFFFFF);
}

QRgb Rop3(QRgb d, QRgb s, QRgb p, DWORD rop) {
  // Bits 16 to 23 hold an eight-entry truth table, indexed by pattern * 4 + source * 2 +
  // destination. SRCCOPY has 0xCC there, which is entries 2, 3, 6 and 7, exactly those where the
  // source bit is set.
  unsigned table = (rop >> 16) & 0xFF;
  quint32 P = p & 0xFFFFFF, S = s & 0xFFFFFF, D = d & 0xFFFFFF, r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(table & (1u << i))) continue;
    // Handles one table entry for all 24 colour bits at once: the term has a 1 wherever the three
    // inputs match this index.
    quint32 term = ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
    r |= term;
  }
  return 0xFF000000u | (r & 0xFFFFFF);
}

inline bool InClip(const std::vector<QRect>& rects, int x, int y) {
  for (const QRect& r : rects)
    if (r.contains(x, y)) return true;
  return false;
}

// The clip list must already be cut to the image, as ClipRects does, because the row and column
// are not checked again before the write.
void Plot(QImage& img, const std::vector<QRect>& clip, int x, int y, QRgb color, int rop) {
  if (!InClip(clip, x, y)) return;
  auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
  line[x] = rop == R2_COPYPEN ? color : Rop2(line[x], color, rop);
}

// The dash pattern of a cosmetic pen, in pixels on and off.
std::vector<int> DashOf(int style) {
  // Lengths alternate between on and off, starting with on. PS_DASHDOT repeats after 24 pixels. An
  // empty list stands for a line without gaps.
  switch (style) {
    case PS_DASH: return {18, 6};
    case PS_DOT: return {3, 3};
    case PS_DASHDOT: return {9, 6, 3, 6};
    case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
    default: return {};
  }
}

struct PenInfo {
  bool null = false;
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

PenInfo PenOf(HPEN pen) {
  PenInfo p;
  // A null, unknown or wrong handle yields the default pen, solid black and one pixel wide, so the
  // line still appears.
  if (!pen) return p;
  auto o = Obj(pen);
  if (!o || o->kind != ObjKind::Pen) return p;
  // The low four bits hold the line style; the other flags of an extended style are dropped. Width
  // 0 counts as one pixel.
  p.style = o->style & 0xF;
  p.null = p.style == PS_NULL;
  p.width = std::max(o->width, 1);
  p.color = o->color;
  return p;
}

struct BrushInfo {
  bool null = false;
  int style = BS_SOLID;
  int hatch = 0;
  COLORREF color = 0xFFFFFF;
  std::shared_ptr<RetainedSurface> pattern;
};

BrushInfo BrushOf(HBRUSH brush) {
  BrushInfo b;
  auto value = reinterpret_cast<std::uintptr_t>(brush);
  // Callers may pass a system colour index plus one in place of a brush handle. COLOR_WINDOW is 5,
  // so the value 6 means the window colour. Real handles start far above 64 and cannot be confused
  // with these.
  if (value > 0 && value <= 64) {  // a system colour index + 1
    b.color = GetSysColor(static_cast<int>(value - 1));
    return b;
  }
  auto o = brush ? Obj(brush) : nullptr;
  if (!o || o->kind != ObjKind::Brush) {
    // A null or unknown handle paints nothing. A handle to some other kind of object falls back to
    // solid white.
    b.null = brush == nullptr || !o;
    return b;
  }
  b.style = o->style;
  b.null = o->style == BS_NULL;
  b.hatch = o->hatch;
  b.color = o->color;
  b.pattern = o->bits;
  return b;
}

// Draws a cosmetic line from a to b without its last point, going on with a
// dash pattern at phase.
void CosmeticLine(QImage& img, const std::vector<QRect>& clip, QPoint a, QPoint b, const PenInfo& pen,
                  const DcState& st, int& phase) {
  // For a solid pen the list is empty and period stays 0, which switches the dash test off in the
  // loop below.
  std::vector<int> dash = DashOf(pen.style);
  int period = 0;
  for (int d : dash) period += d;
  QRgb fg = Opaque(pen.color), bg = Opaque(st.bk);
  int x0 = a.x(), y0 = a.y(), x1 = b.x(), y1 = b.y();
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // Integer line stepping with dy kept negative. From (0,0) to (3,1), dx is 3, dy is -1 and err
  // starts at 2; the loop plots (0,0), (1,0) and (2,1) and stops on reaching (3,1) without
  // plotting it. A line of zero length draws nothing.
  int err = dx + dy;
  while (!(x0 == x1 && y0 == y1)) {
    bool on = true;
    if (period) {
      // Finds the dash entry that holds this pixel. For {9, 6, 3, 6} at phase 16 the running sums
      // are 9, 15 and 18, so entry 2 is hit, and even entries are drawn.
      int p = phase % period, acc = 0;
      for (size_t i = 0; i < dash.size(); ++i) {
        acc += dash[i];
        if (p < acc) {
          on = (i % 2) == 0;
          break;
        }
      }
      // Phase moves on for gaps as well as dashes. It belongs to the caller, so the pattern runs
      // on around the corners of a polyline.
      ++phase;
    }
    // Gap pixels take the background colour in opaque mode and stay untouched in transparent mode.
    // Both go through the raster operation.
    if (on) Plot(img, clip, x0, y0, fg, st.rop2);
    else if (st.bkMode == OPAQUE) Plot(img, clip, x0, y0, bg, st.rop2);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

std::vector<QRect> ClipRects(const Target& t) {
  std::vector<QRect> v;
  // Cutting to the image's real bounds is what lets Plot write without checks of its own. The
  // surface's recorded size can differ from the image, for example after it was set to empty.
  QRect bounds = t.surface->image.rect();
  for (const QRect& r : t.clip) {
    QRect c = r & bounds;
    if (!c.isEmpty()) v.push_back(c);
  }
  return v;
}

// Paints a shape drawn by fn (in device coordinates) with a colour and a raster
// operation: straight with the copy operation, through a mask otherwise.
template <class F>
void PaintShape(Target& t, QImage& img, QRect bbox, QRgb color, int rop, F fn) {
  // Work is limited to the part of the shape that is inside the image and the clip's outer box.
  // The mask below is no larger than that.
  bbox &= img.rect();
  bbox &= t.clip.boundingRect();
  if (bbox.isEmpty()) return;
  if (rop == R2_COPYPEN) {
    QPainter p(&img);
    p.setClipRegion(t.clip);
    // Source mode replaces the pixel instead of blending over it, so areas that were still
    // transparent become opaque.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    fn(p, QColor::fromRgb(color));
    return;
  }
  // R2_NOP leaves the destination as it is, so no mask is needed.
  if (rop == R2_NOP) return;
  QImage mask(bbox.size(), QImage::Format_ARGB32_Premultiplied);
  mask.fill(0);
  {
    // This painter has to be gone before the mask is read, hence the inner block. The shift lets
    // fn keep drawing in device coordinates although the mask starts at the corner of bbox.
    QPainter p(&mask);
    p.translate(-bbox.topLeft());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    fn(p, QColor(Qt::white));
  }
  // Raster operations combine bits and Qt's painter cannot be relied on for all of them, so the
  // covered pixels are combined one at a time. A pixel counts as covered from alpha 128 up, which
  // turns soft edges into hard ones.
  std::vector<QRect> clip = ClipRects(t);
  for (int y = 0; y < bbox.height(); ++y) {
    const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < bbox.width(); ++x)
      if (qAlpha(m[x]) >= 128) Plot(img, clip, bbox.left() + x, bbox.top() + y, color, rop);
  }
}

QBrush QtBrush(const BrushInfo& b, const DcState& st, QPoint origin) {
  if (b.style == BS_HATCHED) {
    static const Qt::BrushStyle styles[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                            Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    // A hatch number outside 0 to 5 is moved to the nearest end of the table, so it cannot read
    // past it.
    return QBrush(ColorOf(b.color), styles[std::clamp(b.hatch, 0, 5)]);
  }
  if (b.style == BS_PATTERN && b.pattern) {
    // The pattern has a surface of its own, made by CreatePatternBrush. Taking its lock while the
    // caller holds the target's lock therefore does not lock one mutex twice.
    std::lock_guard<std::mutex> lock(b.pattern->lock);
    QBrush br(b.pattern->image.copy());
    QTransform tr;
    // Ties the tiles to the DC's logical origin, so a pattern moves along with drawing whose
    // origin is shifted.
    tr.translate(origin.x(), origin.y());
    br.setTransform(tr);
    return br;
  }
  (void)st;
  return QBrush(ColorOf(b.color));
}

// Fills a device rectangle with a brush (pattern copy: no raster operation).
void FillDevice(Target& t, QImage& img, QRect r, const BrushInfo& b) {
  // A hollow brush and an empty rectangle both paint nothing. The caller holds the surface lock
  // while the painter works on the image.
  if (b.null || r.isEmpty()) return;
  QPainter p(&img);
  p.setClipRegion(t.clip);
  if (b.style == BS_HATCHED && t.st.bkMode == OPAQUE) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // In opaque mode the space between hatch lines shows the DC's background colour, so that is
    // laid down first and the lines are blended over it.
    p.fillRect(r, ColorOf(t.st.bk));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  } else {
    p.setCompositionMode(QPainter::CompositionMode_Source);
  }
  p.fillRect(r, QtBrush(b, t.st, t.offset));
}

QRect DevRect(const Target& t, int l, int top, int r, int b) {
  QPoint o = t.offset;
  // Corners may come in either order. Right and bottom are exclusive while QRect's second corner
  // is inclusive, hence the minus one: (10,10) to (20,15) becomes pixels 10 to 19 by 10 to 14.
  // Equal edges give an empty rectangle.
  int x0 = std::min(l, r), x1 = std::max(l, r), y0 = std::min(top, b), y1 = std::max(top, b);
  return QRect(QPoint(x0 + o.x(), y0 + o.y()), QPoint(x1 - 1 + o.x(), y1 - 1 + o.y()));
}

// Removes the marks for keyboard shortcuts: "&File" becomes "File" and "A&&B" becomes "A&B". A
// single mark at the end disappears.
std::string StripPrefix(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += s[i];
  }
  return out;
}

void DrawTextRun(Target& t, QImage& img, QPoint topLeft, const QString& text, const QFont& font, const QRect* clipTo,
                 bool opaque) {
  QFontMetrics fm(font);
  QPainter p(&img);
  // The optional rectangle narrows the DC's clip and cannot extend it.
  QRegion clip = t.clip;
  if (clipTo) clip &= QRegion(*clipTo);
  p.setClipRegion(clip);
  // The background box is as wide as the text advance and as high as the font, and it goes in
  // before the letters.
  if (opaque) p.fillRect(QRect(topLeft, QSize(fm.horizontalAdvance(text), fm.height())), ColorOf(t.st.bk));
  p.setFont(font);
  p.setPen(ColorOf(t.st.text));
  // Callers give the top of the text while Qt wants the baseline, so the ascent is added.
  p.drawText(topLeft + QPoint(0, fm.ascent()), text);
}

}  // namespace

QColor ColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF RefOf(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }

void SizeSurface(RetainedSurface& s, QSize size) {
  std::lock_guard<std::mutex> lock(s.lock);
  // An empty size is recorded but the old pixels are kept, so a window that shrinks to nothing and
  // returns at its former size still has its picture.
  s.size = size;
  if (size.isEmpty()) return;
  if (s.image.size() == size) return;
  QImage next(size, QImage::Format_ARGB32_Premultiplied);
  // New area starts fully transparent. GetPixel reads such pixels in a window as the button face
  // colour.
  next.fill(0);
  if (!s.image.isNull()) {
    QPainter p(&next);
    // Copies alpha as it stands, so parts that were still unpainted remain recognisable after the
    // resize.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, s.image);
  }
  s.image = next;
}

std::shared_ptr<RetainedSurface> WindowSurface(WindowRecord& rec) {
  std::shared_ptr<RetainedSurface> s = rec.surface;
  QSize size;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    size = s->size;
  }
  // Sizes the surface on first use from the widget. The lock above is released beforehand because
  // SizeSurface takes it too.
  if (size.isEmpty() && rec.widget) SizeSurface(*s, rec.widget->size());
  return s;
}

void PresentSurface(const std::shared_ptr<RetainedSurface>& s) {
  // While a paint is in progress no update is requested.
  if (!s || s->painting.load() > 0) return;
  // The flag merges requests: a hundred lines drawn in a row lead to one pending update. The first
  // caller to set it goes on and the others return.
  if (s->presentQueued.exchange(true)) return;
  QPointer<QWidget> w;
  {
    std::lock_guard<std::mutex> lock(s->lock);
    w = s->presenter;
  }
  // The queued call must not keep a surface alive, and its window may be gone by the time it runs.
  // The weak pointer covers the first case and QPointer the second.
  std::weak_ptr<RetainedSurface> weak = s;
  auto show = [w, weak] {
    // Cleared before the update is requested, so drawing that happens afterwards can queue another
    // one.
    if (auto sp = weak.lock()) sp->presentQueued = false;
    if (w) w->update();
  };
  // Widgets may be touched on the UI thread alone, so calls from other threads are posted there.
  if (IsUiThread()) show();
  else PostToUi(show);
}

HDC NewWindowDc(HWND hWnd, const QRegion* clip) {
  RecordPtr rec = Find(hWnd);
  if (!rec) return nullptr;
  // A window that is neither generic nor a dialog, does not draw itself and has no overlay yet is
  // given one here. This comes before WindowSurface is asked for the surface to draw on.
  if (rec->kind != WndKind::Generic && rec->kind != WndKind::Dialog && !rec->selfDrawn && !rec->overlay)
    EnsureOverlay(hWnd);
  auto dc = std::make_shared<DcRecord>();
  dc->hwnd = hWnd;
  dc->surface = WindowSurface(*rec);
  dc->st.font = rec->font;
  // A paint region is copied and becomes a fixed outer limit. Without one the DC may draw on the
  // whole surface.
  if (clip) {
    dc->hasBase = true;
    dc->base = *clip;
  }
  return AddDc(dc);
}

void FillWithBrush(HDC dc, const RECT& rect, HBRUSH brush) { ::FillRect(dc, &rect, brush); }

CtlColors AskCtlColor(HWND control, UINT message) {
  CtlColors out;
  RecordPtr rec = Find(control);
  if (!rec || !rec->parent) return out;
  RecordPtr parent = Find(rec->parent);
  if (!parent || (!parent->wnd && !rec->wnd)) return out;
  // The parent gets a memory DC with default colours filled in. Its handler changes them through
  // the usual setters, and they are read back afterwards; drawing into this DC does not reach the
  // control.
  HDC dc = CreateCompatibleDC(nullptr);
  COLORREF text0 = GetSysColor(COLOR_WINDOWTEXT);
  SetTextColor(dc, text0);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SelectObject(dc, rec->font ? static_cast<HGDIOBJ>(rec->font) : GetStockObject(DEFAULT_GUI_FONT));
  // Runs the parent's handler before going on, so its colour changes are already in the DC when
  // the next lines read them.
  auto brush = reinterpret_cast<HBRUSH>(Dispatch(rec->parent, message, reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(control)));
  // Colours are read while the DC still exists, and also when the handler returned no brush. From
  // the brush itself the colour and the hollow flag are passed on.
  COLORREF text = GetTextColor(dc);
  out.text = ColorOf(text);
  out.textSet = true;
  out.bkMode = GetBkMode(dc);
  out.bk = ColorOf(GetBkColor(dc));
  if (brush) {
    BrushInfo b = BrushOf(brush);
    out.haveBrush = true;
    out.nullBrush = b.null;
    out.brush = ColorOf(b.color);
  }
  DeleteDC(dc);
  return out;
}

}  // namespace selvane::mfc

using namespace selvane::mfc;

CDC* SelvaneDcOfHandle(WPARAM hdc) { return CDC::FromHandle(reinterpret_cast<HDC>(hdc)); }

// ---------------------------------------------------------------- rectangles
BOOL SetRect(LPRECT r, int l, int t, int rr, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rr, b};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
// Null counts as empty, and so do reversed edges.
BOOL IsRectEmpty(const RECT* r) { return !r || r->left >= r->right || r->top >= r->bottom; }
BOOL PtInRect(const RECT* r, POINT p) {
  // Left and top belong to the rectangle, right and bottom do not: from 0 to 10, points 0 to 9 are
  // inside.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return TRUE;
}
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  // Both sides move, so the width grows by twice dx. Negative values shrink, and nothing stops the
  // edges from crossing.
  r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // The result is built in a local, so d may be the same rectangle as a or b. Rectangles that
  // merely touch count as not meeting, and d is then zeroed.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty input is left out instead of stretching the result to its position. Two empty ones
  // give a zeroed result and FALSE.
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (ea) {
    *d = *b;
    return TRUE;
  }
  if (eb) {
    *d = *a;
    return TRUE;
  }
  *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL SubtractRect(LPRECT d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r = *a, i;
  // A result must be one rectangle, so something is cut off when b spans a full side of a. Taking
  // (6,0,20,10) from (0,0,10,10) leaves (0,0,6,10), while a hole in the middle leaves a unchanged.
  // If b covers a entirely, left moves to the right edge and the result is empty.
  if (IntersectRect(&i, a, b)) {
    if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left) r.left = i.right;
      else if (i.right == r.right) r.right = i.left;
    } else if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top) r.top = i.bottom;
      else if (i.bottom == r.bottom) r.bottom = i.top;
    }
  }
  *d = r;
  return !IsRectEmpty(&r);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// ---------------------------------------------------------------- objects
HGDIOBJ GetStockObject(int index) {
  // This lock is separate from g_gdiLock because AddObject takes that one while this is held.
  static std::mutex lock;
  static std::map<int, HGDIOBJ> stock;
  std::lock_guard<std::mutex> guard(lock);
  auto it = stock.find(index);
  // A stock object is made on first request and its handle kept, so asking twice gives the same
  // handle. DeleteObject relies on that to recognise stock objects by comparison.
  if (it != stock.end()) return it->second;
  HGDIOBJ h = nullptr;
  auto make = [](ObjKind kind, int style, COLORREF c) {
    auto o = std::make_shared<GdiObj>();
    o->kind = kind;
    o->style = style;
    o->color = c;
    o->stock = true;
    return AddObject(o);
  };
  switch (index) {
    case WHITE_BRUSH: h = make(ObjKind::Brush, BS_SOLID, RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: h = make(ObjKind::Brush, BS_SOLID, RGB(192, 192, 192)); break;
    case GRAY_BRUSH: h = make(ObjKind::Brush, BS_SOLID, RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: h = make(ObjKind::Brush, BS_SOLID, RGB(64, 64, 64)); break;
    case BLACK_BRUSH: h = make(ObjKind::Brush, BS_SOLID, RGB(0, 0, 0)); break;
    case NULL_BRUSH: h = make(ObjKind::Brush, BS_NULL, 0); break;
    case DC_BRUSH: h = make(ObjKind::Brush, BS_SOLID, RGB(255, 255, 255)); break;
    case WHITE_PEN: h = make(ObjKind::Pen, PS_SOLID, RGB(255, 255, 255)); break;
    case BLACK_PEN: h = make(ObjKind::Pen, PS_SOLID, RGB(0, 0, 0)); break;
    case DC_PEN: h = make(ObjKind::Pen, PS_SOLID, RGB(0, 0, 0)); break;
    case NULL_PEN: h = make(ObjKind::Pen, PS_NULL, 0); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: {
      // Fonts need the application object, so the UI is brought up before a QFont is made.
      EnsureUi();
      QFont f("Monospace");
      f.setStyleHint(QFont::TypeWriter);
      f.setPixelSize(12);
      h = NewFont(f);
      break;
    }
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case DEFAULT_GUI_FONT:
      EnsureUi();
      h = NewFont(QApplication::font());
      break;
    // An index without an entry returns null and nothing is cached for it.
    default: return nullptr;
  }
  stock[index] = h;
  return h;
}

namespace {
bool IsStock(HGDIOBJ h) {
  // Compares against the handles GetStockObject gives out, which creates those that do not exist
  // yet. It must run without g_gdiLock held, because that creation takes the lock.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19})
    if (GetStockObject(i) == h) return true;
  return false;
}
}  // namespace

HPEN CreatePen(int style, int width, COLORREF color) {
  auto o = std::make_shared<GdiObj>();
  o->kind = ObjKind::Pen;
  o->style = style;
  o->width = width;
  // The top byte of a COLORREF is no part of the colour and is dropped, so GetObject returns a
  // plain RGB value.
  o->color = color & 0xFFFFFF;
  return static_cast<HPEN>(AddObject(o));
}
HPEN CreatePenIndirect(const LOGPEN* lp) {
  return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}
HBRUSH CreateSolidBrush(COLORREF color) {
  auto o = std::make_shared<GdiObj>();
  o->kind = ObjKind::Brush;
  o->style = BS_SOLID;
  o->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(AddObject(o));
}
HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  auto o = std::make_shared<GdiObj>();
  o->kind = ObjKind::Brush;
  o->style = BS_HATCHED;
  // Stored unchecked so GetObject can return it; QtBrush limits it when painting.
  o->hatch = hatch;
  o->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(AddObject(o));
}
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto b = Obj(bitmap);
  if (!b || b->kind != ObjKind::Bitmap) return nullptr;
  auto o = std::make_shared<GdiObj>();
  o->kind = ObjKind::Brush;
  o->style = BS_PATTERN;
  {
    // The brush takes its own copy of the pixels. The bitmap can be drawn on or deleted afterwards
    // without changing the brush.
    std::lock_guard<std::mutex> lock(b->bits->lock);
    o->bits = std::make_shared<RetainedSurface>();
    o->bits->image = b->bits->image.copy();
    o->bits->size = b->bits->size;
  }
  return static_cast<HBRUSH>(AddObject(o));
}
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  // Hollow brushes share the stock object, which DeleteObject leaves in place. Styles other than
  // hollow and hatched come out as a solid brush of the given colour.
  if (lb->lbStyle == BS_NULL) return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  if (lb->lbStyle == BS_HATCHED) return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
  return CreateSolidBrush(lb->lbColor);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  // Zero is accepted and yields a bitmap without pixels; negative sizes fail. New bitmaps start
  // opaque black.
  if (width < 0 || height < 0) return nullptr;
  auto o = std::make_shared<GdiObj>();
  o->kind = ObjKind::Bitmap;
  o->bits = NewBits(width, height, 0xFF000000);
  return static_cast<HBITMAP>(AddObject(o));
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT bpp, const void* bits) {
  if (width < 0 || height < 0) return nullptr;
  auto o = std::make_shared<GdiObj>();
  o->kind = ObjKind::Bitmap;
  o->bpp = bpp == 1 ? 1 : 32;
  o->bits = NewBits(width, height, 0xFF000000);
  HBITMAP h = static_cast<HBITMAP>(AddObject(o));
  if (bits && width > 0 && height > 0) {
    if (bpp == 1) {
      std::lock_guard<std::mutex> lock(o->bits->lock);
      // Monochrome rows are padded to 16-bit words: 17 pixels take 4 bytes. The leftmost pixel is
      // the top bit of its byte, so x 10 tests 0x20 in byte 1. A set bit turns white and a clear
      // one black.
      int stride = ((width + 15) / 16) * 2;
      const auto* p = static_cast<const BYTE*>(bits);
      for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(o->bits->image.scanLine(y));
        for (int x = 0; x < width; ++x)
          line[x] = (p[y * stride + x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFFFF : 0xFF000000;
      }
    } else if (bpp == 32) {
      // The handle was registered above because this call finds the bitmap through it.
      SetBitmapBits(h, static_cast<DWORD>(width * height * 4), bits);
    }
  }
  return h;
}

namespace {
// A device-independent image as a top-down image.
QImage ImageOfDib(const void* bits, const BITMAPINFO* info, UINT startScan, UINT scanLines, bool partial) {
  if (!bits || !info) return QImage();
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Width must be positive. The sign of the height gives the row order: positive means the bottom
  // row comes first.
  int w = h.biWidth;
  int ht = std::abs(h.biHeight);
  bool bottomUp = h.biHeight > 0;
  int bpp = h.biBitCount;
  if (w <= 0 || ht <= 0) return QImage();
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return QImage();
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return QImage();
  // Rows are padded to four bytes. Five pixels at 24 bits are 120 bits, which rounds up to 16
  // bytes.
  int stride = ((w * bpp + 31) / 32) * 4;
  const auto* base = static_cast<const BYTE*>(bits);
  // The palette, or the three channel masks, sit right after the header, whose own size field says
  // where it ends.
  const auto* colors = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
  // Five bits per channel is the 16-bit layout when no masks are given.
  DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (h.biCompression == BI_BITFIELDS) std::memcpy(masks, colors, sizeof masks);
  // A count of 0 means the full table for the depth, for example 16 entries at 4 bits.
  int paletteCount = h.biClrUsed ? static_cast<int>(h.biClrUsed) : (bpp <= 8 ? (1 << bpp) : 0);
  auto channel = [](DWORD v, DWORD mask) -> int {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    DWORD m = mask >> shift;
    // Scales a channel to 0 to 255 with rounding. A five-bit 16 becomes (16 * 255 + 15) / 31,
    // which is 132, and the full value 31 becomes 255.
    DWORD c = (v >> shift) & m;
    return m ? static_cast<int>((c * 255 + m / 2) / m) : 0;
  };
  QImage img(w, ht, QImage::Format_ARGB32_Premultiplied);
  img.fill(0);
  // With partial set, the buffer holds just the given scan lines and its first row belongs to
  // startScan. Otherwise it holds the whole image.
  UINT first = partial ? startScan : 0, count = partial ? scanLines : static_cast<UINT>(ht);
  for (UINT k = 0; k < count; ++k) {
    int dibRow = static_cast<int>(first + k);  // rows of the buffer, in its own order
    if (dibRow >= ht) break;
    // Turns the buffer's order into top-down rows: in a bottom-up image of height 4, row 0 goes to
    // 3. The source pointer uses k, since the buffer begins at the first supplied row.
    int row = bottomUp ? ht - 1 - dibRow : dibRow;
    const BYTE* src = base + static_cast<size_t>(k) * stride;
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(row));
    for (int x = 0; x < w; ++x) {
      QRgb c = 0xFF000000;
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          int idx;
          // At 4 bits the even pixel is the high half of the byte, and at 1 bit the leftmost pixel
          // is the top bit.
          if (bpp == 8) idx = src[x];
          else if (bpp == 4) idx = (x & 1) ? (src[x / 2] & 0xF) : (src[x / 2] >> 4);
          else idx = (src[x / 8] >> (7 - x % 8)) & 1;
          // An index beyond the palette stays black instead of reading past the table.
          if (idx < paletteCount) c = qRgb(colors[idx].rgbRed, colors[idx].rgbGreen, colors[idx].rgbBlue);
          break;
        }
        case 16: {
          DWORD v = src[x * 2] | (src[x * 2 + 1] << 8);
          c = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
          break;
        }
        // The bytes are stored blue, green, red.
        case 24: c = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]); break;
        case 32: {
          DWORD v = src[x * 4] | (src[x * 4 + 1] << 8) | (src[x * 4 + 2] << 16) | (static_cast<DWORD>(src[x * 4 + 3]) << 24);
          c = qRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]));
          break;
        }
      }
      dst[x] = c;
    }
  }
  return img;
}

void BlitImage(Target& t, QImage& dst, const QRect& target, const QImage& src, DWORD rop) {
  if (target.isEmpty() || src.isNull()) return;
  // Scaling picks the nearest pixel and does not blend, so no colours appear that were not in the
  // source.
  QImage s = src.size() == target.size() ? src : src.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // The plain copy can be left to the painter, which also applies the clip. Other codes are worked
  // out pixel by pixel below.
  if (rop == SRCCOPY) {
    QPainter p(&dst);
    p.setClipRegion(t.clip);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(target.topLeft(), s);
    return;
  }
  BrushInfo b = BrushOf(t.st.brush);
  // The pattern input of the operation is one flat colour, taken from the selected brush.
  QRgb pat = Opaque(b.color);
  std::vector<QRect> clip = ClipRects(t);
  for (int y = 0; y < target.height(); ++y) {
    int dy = target.top() + y;
    // The row has to be inside the image before scanLine is called, so this cannot wait for the
    // clip test in the inner loop.
    if (dy < 0 || dy >= dst.height()) continue;
    auto* d = reinterpret_cast<QRgb*>(dst.scanLine(dy));
    const auto* sl = reinterpret_cast<const QRgb*>(s.constScanLine(y));
    for (int x = 0; x < target.width(); ++x) {
      int dx = target.left() + x;
      if (dx < 0 || dx >= dst.width() || !InClip(clip, dx, dy)) continue;
      d[dx] = Rop3(d[dx], sl[x], pat, rop);
    }
  }
}
}  // namespace

HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT) {
  if (!header) return nullptr;
  // The height's sign tells the row order, so its absolute value gives the size. The bitmap starts
  // black and stays so unless CBM_INIT comes with both bits and a description.
  HBITMAP h = CreateCompatibleBitmap(nullptr, header->biWidth, std::abs(header->biHeight));
  if (h && (init & CBM_INIT) && bits && info) {
    QImage img = ImageOfDib(bits, info, 0, 0, false);
    auto o = Obj(h);
    std::lock_guard<std::mutex> lock(o->bits->lock);
    // If the data cannot be read, the caller still gets the black bitmap.
    if (!img.isNull()) o->bits->image = img;
  }
  return h;
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
  auto o = Obj(bitmap);
  if (!o || o->kind != ObjKind::Bitmap || !bits || size <= 0) return 0;
  std::lock_guard<std::mutex> lock(o->bits->lock);
  const QImage& img = o->bits->image;
  if (img.isNull()) return 0;
  auto* out = static_cast<BYTE*>(bits);
  LONG n = 0;
  for (int y = 0; y < img.height() && n < size; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    // Whole pixels of four bytes go out, top row first, as blue, green, red and 0. With room for
    // 10 bytes, two pixels are written and 8 is returned.
    for (int x = 0; x < img.width() && n + 4 <= size; ++x) {
      QRgb c = line[x];
      out[n++] = static_cast<BYTE>(qBlue(c));
      out[n++] = static_cast<BYTE>(qGreen(c));
      out[n++] = static_cast<BYTE>(qRed(c));
      out[n++] = 0;
    }
  }
  return n;
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
  auto o = Obj(bitmap);
  if (!o || o->kind != ObjKind::Bitmap || !bits) return 0;
  std::lock_guard<std::mutex> lock(o->bits->lock);
  QImage& img = o->bits->image;
  if (img.isNull()) return 0;
  const auto* in = static_cast<const BYTE*>(bits);
  DWORD n = 0;
  for (int y = 0; y < img.height() && n < size; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    // Reads the layout GetBitmapBits writes. The fourth byte is skipped and the pixels become
    // opaque. A short buffer changes the leading pixels and leaves the rest.
    for (int x = 0; x < img.width() && n + 4 <= size; ++x, n += 4) line[x] = qRgb(in[n + 2], in[n + 1], in[n]);
  }
  return static_cast<LONG>(n);
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT) {
  auto o = Obj(bitmap);
  if (!o || o->kind != ObjKind::Bitmap || !info) return 0;
  std::lock_guard<std::mutex> lock(o->bits->lock);
  const QImage& img = o->bits->image;
  BITMAPINFOHEADER& h = info->bmiHeader;
  int w = img.width(), ht = img.height();
  // Without a buffer this is a query: the header is filled in and the height returned. A depth or
  // height the caller has already set is kept, so the image size is worked out for that depth.
  if (!bits) {
    if (h.biBitCount == 0) h.biBitCount = 32;
    h.biWidth = w;
    if (h.biHeight == 0) h.biHeight = ht;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(((w * h.biBitCount + 31) / 32) * 4 * ht);
    return ht;
  }
  int bpp = h.biBitCount;
  if (bpp != 24 && bpp != 32) return 0;
  bool bottomUp = h.biHeight > 0;
  // The row length comes from the bitmap's own width, not from the header's biWidth, so the buffer
  // has to be sized for the bitmap.
  int stride = ((w * bpp + 31) / 32) * 4;
  auto* out = static_cast<BYTE*>(bits);
  int done = 0;
  for (UINT k = 0; k < lines; ++k) {
    int dibRow = static_cast<int>(start + k);
    // Asking for more lines than there are ends early, and the return value counts the rows
    // actually written.
    if (dibRow >= ht) break;
    int row = bottomUp ? ht - 1 - dibRow : dibRow;
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(row));
    BYTE* d = out + static_cast<size_t>(k) * stride;
    for (int x = 0; x < w; ++x) {
      QRgb c = line[x];
      d[x * (bpp / 8) + 0] = static_cast<BYTE>(qBlue(c));
      d[x * (bpp / 8) + 1] = static_cast<BYTE>(qGreen(c));
      d[x * (bpp / 8) + 2] = static_cast<BYTE>(qRed(c));
      if (bpp == 32) d[x * 4 + 3] = 0;
    }
    ++done;
  }
  return done;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  EnsureUi();
  QFont font = QApplication::font();
  if (lf->lfFaceName[0]) {
    std::string face(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE));
    // The default family stays as second choice, for systems without the requested face.
    font.setFamilies({QString::fromUtf8(face.c_str()), font.family()});
  }
  // A negative height is the character height in pixels and is used directly. A positive one is
  // the height of the whole line, and four fifths of it stand in for the characters: 20 gives 16.
  // Zero keeps the default size.
  int px = lf->lfHeight < 0 ? -lf->lfHeight : (lf->lfHeight > 0 ? std::max(1, lf->lfHeight * 4 / 5) : 0);
  if (px > 0) font.setPixelSize(px);
  if (lf->lfWeight >= FW_SEMIBOLD) font.setBold(true);
  else if (lf->lfWeight) font.setWeight(QFont::Normal);
  font.setItalic(lf->lfItalic != 0);
  font.setUnderline(lf->lfUnderline != 0);
  font.setStrikeOut(lf->lfStrikeOut != 0);
  // The high four bits name the font family. It serves as a hint for a substitute if the face is
  // not found.
  if ((lf->lfPitchAndFamily & 0xF0) == FF_SWISS) font.setStyleHint(QFont::SansSerif);
  if ((lf->lfPitchAndFamily & 0xF0) == FF_ROMAN) font.setStyleHint(QFont::Serif);
  if ((lf->lfPitchAndFamily & 0xF0) == FF_MODERN) font.setStyleHint(QFont::TypeWriter);
  if (lf->lfQuality == ANTIALIASED_QUALITY || lf->lfQuality == CLEARTYPE_QUALITY)
    font.setStyleStrategy(QFont::PreferAntialias);
  // The font is registered first; g_gdiLock is then taken just for noting the LOGFONT.
  HFONT h = NewFont(font);
  std::lock_guard<std::mutex> lock(g_gdiLock);
  LogFonts()[h] = *lf;
  return h;
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR face) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the name
  // stays terminated even when it is cut.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  // Stock objects report success and survive, so callers may delete what they did not create. This
  // test comes before the lock because it may create objects.
  if (IsStock(object)) return TRUE;
  {
    std::lock_guard<std::mutex> lock(g_gdiLock);
    // Pens and brushes are looked up by handle at drawing time, so one that is deleted while
    // selected is no longer used. Select the previous object back before deleting.
    if (Objects().erase(object)) return TRUE;
    LogFonts().erase(static_cast<HFONT>(object));
  }
  return DeleteFontObject(static_cast<HFONT>(object)) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ object) {
  // Tries the drawing objects, then fonts, then DCs, since the handle itself does not tell which
  // table it belongs to.
  if (auto o = Obj(object)) {
    switch (o->kind) {
      case ObjKind::Pen: return OBJ_PEN;
      case ObjKind::Brush: return OBJ_BRUSH;
      case ObjKind::Bitmap: return OBJ_BITMAP;
      case ObjKind::Region: return OBJ_REGION;
    }
  }
  if (FontOf(static_cast<HFONT>(object))) return OBJ_FONT;
  if (auto d = Dc(static_cast<HDC>(object))) return d->memory ? OBJ_MEMDC : OBJ_DC;
  return 0;
}

int GetObject(HGDIOBJ object, int size, LPVOID out) {
  if (auto o = Obj(object)) {
    switch (o->kind) {
      case ObjKind::Pen: {
        // Without a buffer the call returns the size needed, and a buffer that is too small gives
        // 0 with nothing written. The other kinds below follow the same rule.
        if (!out) return sizeof(LOGPEN);
        if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
        LOGPEN lp{static_cast<UINT>(o->style), POINT{o->width, 0}, o->color};
        std::memcpy(out, &lp, sizeof lp);
        return sizeof lp;
      }
      case ObjKind::Brush: {
        if (!out) return sizeof(LOGBRUSH);
        if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
        LOGBRUSH lb{static_cast<UINT>(o->style), o->color, static_cast<ULONG_PTR>(o->hatch)};
        std::memcpy(out, &lb, sizeof lb);
        return sizeof lb;
      }
      case ObjKind::Bitmap: {
        if (!out) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP bm{};
        {
          std::lock_guard<std::mutex> lock(o->bits->lock);
          bm.bmWidth = o->bits->image.isNull() ? 0 : o->bits->image.width();
          bm.bmHeight = o->bits->image.isNull() ? 0 : o->bits->image.height();
        }
        bm.bmPlanes = 1;
        bm.bmBitsPixel = static_cast<WORD>(o->bpp);
        // Rows in this structure are padded to two bytes: 5 pixels at 24 bits are 120 bits, giving
        // 16 bytes.
        bm.bmWidthBytes = ((bm.bmWidth * o->bpp + 15) / 16) * 2;
        std::memcpy(out, &bm, sizeof bm);
        return sizeof bm;
      }
      case ObjKind::Region: return 0;
    }
  }
  QFont* f = FontOf(static_cast<HFONT>(object));
  if (!f) return 0;
  if (!out) return sizeof(LOGFONT);
  if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
  LOGFONT lf{};
  {
    std::lock_guard<std::mutex> lock(g_gdiLock);
    // Fonts made by CreateFontIndirect return their stored description. Others, such as the stock
    // fonts, have one rebuilt from the Qt font.
    auto it = LogFonts().find(static_cast<HFONT>(object));
    if (it != LogFonts().end()) lf = it->second;
    else {
      // A size in points is converted at 96 dots per inch: 9 points give (864 + 36) / 72, so 12,
      // stored negative because it is a character height.
      lf.lfHeight = f->pixelSize() > 0 ? -f->pixelSize() : -((f->pointSize() * 96 + 36) / 72);
      lf.lfWeight = f->bold() ? FW_BOLD : FW_NORMAL;
      lf.lfItalic = f->italic();
      lf.lfUnderline = f->underline();
      lf.lfStrikeOut = f->strikeOut();
      lf.lfCharSet = DEFAULT_CHARSET;
      std::strncpy(lf.lfFaceName, f->family().toUtf8().constData(), LF_FACESIZE - 1);
    }
  }
  std::memcpy(out, &lf, sizeof lf);
  return sizeof lf;
}

// ---------------------------------------------------------------- system colours
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_BTNFACE:
    case COLOR_MENU:
    case COLOR_ACTIVEBORDER:
    case COLOR_INACTIVEBORDER: {
      // The face colour follows the Qt palette once the UI exists and is a fixed grey before that,
      // so the answer can change during a run.
      if (HaveUi()) return RefOf(QApplication::palette().color(QPalette::Window).rgb());
      return RGB(239, 239, 239);
    }
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_MENUTEXT:
    case COLOR_WINDOWTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_BTNTEXT:
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_HOTLIGHT: return RGB(0, 102, 204);
    default: return 0;
  }
}

HBRUSH GetSysColorBrush(int index) {
  static std::mutex lock;
  static std::map<std::pair<int, COLORREF>, HBRUSH> brushes;
  COLORREF c = GetSysColor(index);
  std::lock_guard<std::mutex> guard(lock);
  // The colour is part of the key. When the palette changes, the index gets a new brush, and
  // handles given out earlier go on showing the old colour.
  HBRUSH& b = brushes[{index, c}];
  if (!b) {
    auto o = std::make_shared<GdiObj>();
    o->kind = ObjKind::Brush;
    o->style = BS_SOLID;
    o->color = c;
    o->stock = true;
    b = static_cast<HBRUSH>(AddObject(o));
  }
  return b;
}

// ---------------------------------------------------------------- device contexts
HDC GetDC(HWND hWnd) {
  EnsureUi();
  InstallTextMeasure();
  if (!hWnd) {
    // The screen: a scratch surface for measuring and drawing nobody sees.
    auto dc = std::make_shared<DcRecord>();
    // Marked as memory so that Done does not try to present it. Its single pixel is its own,
    // unlike the shared default bitmap.
    dc->memory = true;
    dc->surface = NewBits(1, 1, 0xFF000000);
    return AddDc(dc);
  }
  RecordPtr rec = Find(hWnd);
  if (!rec) return nullptr;
  return NewWindowDc(hWnd, nullptr);
}

// The same as GetDC: the origin is that of the client area.
HDC GetWindowDC(HWND hWnd) { return GetDC(hWnd); }

int ReleaseDC(HWND, HDC dc) {
  std::shared_ptr<DcRecord> rec;
  {
    std::lock_guard<std::mutex> lock(g_dcLock);
    auto it = Dcs().find(dc);
    // A memory DC stays in the table, because DeleteDC is what ends it. The call still reports
    // success.
    if (it == Dcs().end() || it->second->memory) return it == Dcs().end() ? 0 : 1;
    // Keeps the record alive past the lock, so its CDC is destroyed after the table is free again.
    rec = it->second;
    Dcs().erase(it);
  }
  return 1;
}

HDC CreateCompatibleDC(HDC) {
  EnsureUi();
  auto dc = std::make_shared<DcRecord>();
  dc->memory = true;
  dc->st.bitmap = DefaultBitmap();
  // The surface has to be set together with the bitmap, since drawing looks at the surface alone.
  dc->surface = Obj(dc->st.bitmap)->bits;
  return AddDc(dc);
}

BOOL DeleteDC(HDC dc) {
  std::lock_guard<std::mutex> lock(g_dcLock);
  // The record may be destroyed right here under the lock. That works because its CDC is marked
  // temporary and does not call DeleteDC again.
  return Dcs().erase(dc) ? TRUE : FALSE;
}

HWND WindowFromDC(HDC dc) {
  auto d = Dc(dc);
  return d ? d->hwnd : nullptr;
}

int SaveDC(HDC dc) {
  auto d = Dc(dc);
  if (!d) return 0;
  std::lock_guard<std::mutex> lock(g_dcLock);
  d->saved.push_back(d->st);
  // The returned level counts from 1, and RestoreDC accepts it.
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  auto d = Dc(dc);
  if (!d) return FALSE;
  std::lock_guard<std::mutex> lock(g_dcLock);
  int n = static_cast<int>(d->saved.size());
  // Negative numbers count back from the newest state: with three saved, -1 is level 3 and -2 is
  // level 2. The chosen state and those saved after it are then discarded.
  int level = saved < 0 ? n + saved + 1 : saved;
  if (level < 1 || level > n) return FALSE;
  DcState st = d->saved[static_cast<size_t>(level - 1)];
  d->saved.resize(static_cast<size_t>(level - 1));
  // The surface is not part of the saved state, so it has to be pointed at the restored bitmap's
  // pixels again.
  if (d->memory && st.bitmap != d->st.bitmap) {
    if (auto b = Obj(st.bitmap)) d->surface = b->bits;
  }
  d->st = st;
  return TRUE;
}

int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case LOGPIXELSX:
    // The same 96 dots per inch that GetObject uses to turn points into pixels.
    case LOGPIXELSY: return 96;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case HORZRES: return 1920;
    case VERTRES: return 1080;
    default: return 0;
  }
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto d = Dc(dc);
  if (!d || !object) return nullptr;
  auto o = Obj(object);
  std::lock_guard<std::mutex> lock(g_dcLock);
  // An unknown object may still be a font, so that table is asked before the call fails.
  if (!o) {
    if (!FontOf(static_cast<HFONT>(object))) return nullptr;
    HFONT old = d->st.font;
    d->st.font = static_cast<HFONT>(object);
    // When nothing was selected before, a stock object is returned. Callers can then use the
    // common pattern of selecting the old object back at the end.
    return old ? old : GetStockObject(SYSTEM_FONT);
  }
  switch (o->kind) {
    case ObjKind::Pen: {
      HPEN old = d->st.pen;
      d->st.pen = static_cast<HPEN>(object);
      return old ? old : GetStockObject(BLACK_PEN);
    }
    case ObjKind::Brush: {
      HBRUSH old = d->st.brush;
      d->st.brush = static_cast<HBRUSH>(object);
      return old ? old : GetStockObject(WHITE_BRUSH);
    }
    case ObjKind::Bitmap: {
      // Only memory DCs take bitmaps. A window DC keeps drawing into the window's surface.
      if (!d->memory) return nullptr;
      HBITMAP old = d->st.bitmap;
      d->st.bitmap = static_cast<HBITMAP>(object);
      d->surface = o->bits;
      return old;
    }
    case ObjKind::Region: {
      // The region is copied, so changing or deleting it later does not move the clip. The return
      // value is the kind of region, not a handle to the previous one.
      d->st.hasClip = true;
      d->st.clip = o->region;
      return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(o->region.rectCount() > 1 ? COMPLEXREGION
                                                                                              : SIMPLEREGION));
    }
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  auto d = Dc(dc);
  if (!d) return nullptr;
  std::lock_guard<std::mutex> lock(g_dcLock);
  switch (type) {
    // Gives null for an object that was not selected yet, where SelectObject would have returned a
    // stock one.
    case OBJ_PEN: return d->st.pen;
    case OBJ_BRUSH: return d->st.brush;
    case OBJ_FONT: return d->st.font;
    case OBJ_BITMAP: return d->st.bitmap;
    default: return nullptr;
  }
}

// Builds a setter that returns the previous value and a matching getter. Both return the given
// failure value for an unknown DC.
#define SELVANE_DC_SETTER(Name, field, Type, bad)  \
  Type Set##Name(HDC dc, Type value) {              \
    auto d = Dc(dc);                                \
    if (!d) return bad;                             \
    std::lock_guard<std::mutex> lock(g_dcLock);     \
    Type old = static_cast<Type>(d->st.field);      \
    d->st.field = value;                            \
    return old;                                     \
  }                                                 \
  Type Get##Name(HDC dc) {                          \
    auto d = Dc(dc);                                \
    if (!d) return bad;                             \
    std::lock_guard<std::mutex> lock(g_dcLock);     \
    return static_cast<Type>(d->st.field);          \
  }
// The colour pairs fail with CLR_INVALID. The mode pairs fail with 0, which is neither a
// background mode nor a raster code.
SELVANE_DC_SETTER(TextColor, text, COLORREF, CLR_INVALID)
SELVANE_DC_SETTER(BkColor, bk, COLORREF, CLR_INVALID)
SELVANE_DC_SETTER(BkMode, bkMode, int, 0)
SELVANE_DC_SETTER(ROP2, rop2, int, 0)
#undef SELVANE_DC_SETTER

int SetStretchBltMode(HDC dc, int mode) {
  auto d = Dc(dc);
  if (!d) return 0;
  std::lock_guard<std::mutex> lock(g_dcLock);
  int old = d->st.stretch;
  d->st.stretch = mode;
  return old;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
  auto d = Dc(dc);
  if (!d) return FALSE;
  std::lock_guard<std::mutex> lock(g_dcLock);
  if (old) *old = POINT{d->st.viewport.x(), d->st.viewport.y()};
  // Affects drawing from now on. The clip is held in device coordinates and stays where it is.
  d->st.viewport = QPoint(x, y);
  return TRUE;
}
BOOL GetViewportOrgEx(HDC dc, LPPOINT org) {
  auto d = Dc(dc);
  if (!d || !org) return FALSE;
  std::lock_guard<std::mutex> lock(g_dcLock);
  *org = POINT{d->st.viewport.x(), d->st.viewport.y()};
  return TRUE;
}
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old) {
  POINT o{0, 0};
  // Reads and writes in two steps, each under its own lock. The old origin is reported before the
  // move.
  if (!GetViewportOrgEx(dc, &o)) return FALSE;
  if (old) *old = o;
  return SetViewportOrgEx(dc, o.x + dx, o.y + dy, nullptr);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
  auto d = Dc(dc);
  if (!d) return FALSE;
  std::lock_guard<std::mutex> lock(g_dcLock);
  if (old) *old = POINT{d->st.window.x(), d->st.window.y()};
  // The window origin is subtracted, so moving it to (10, 0) shifts later drawing 10 pixels to the
  // left.
  d->st.window = QPoint(x, y);
  return TRUE;
}

// ---------------------------------------------------------------- lines and shapes
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old) {
  auto d = Dc(dc);
  if (!d) return FALSE;
  std::lock_guard<std::mutex> lock(g_dcLock);
  if (old) *old = d->st.pos;
  // The position is kept in logical coordinates, so a later origin change also moves where LineTo
  // starts.
  d->st.pos = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, LPPOINT pos) {
  auto d = Dc(dc);
  if (!d || !pos) return FALSE;
  std::lock_guard<std::mutex> lock(g_dcLock);
  *pos = d->st.pos;
  return TRUE;
}

namespace {
void DrawLines(Target& t, const std::vector<QPoint>& pts, bool close) {
  PenInfo pen = PenOf(t.st.pen);
  if (pen.null || pts.size() < 2) return;
  // Takes the surface lock itself, so callers have to release it first.
  std::lock_guard<std::mutex> lock(t.surface->lock);
  QImage& img = t.surface->image;
  if (img.isNull()) return;
  std::vector<QPoint> dev;
  for (const QPoint& p : pts) dev.push_back(p + t.offset);
  // A closed figure gets its first point again at the end. Each side leaves out its last pixel and
  // the next side begins there, so the outline has no gaps.
  if (close) dev.push_back(dev.front());
  if (pen.width <= 1) {
    std::vector<QRect> clip = ClipRects(t);
    // One phase for all segments keeps the dashes running through the corners.
    int phase = 0;
    for (size_t i = 1; i < dev.size(); ++i) CosmeticLine(img, clip, dev[i - 1], dev[i], pen, t.st, phase);
    return;
  }
  QRect bbox;
  for (const QPoint& p : dev) bbox |= QRect(p, QSize(1, 1));
  // Round ends and joins reach beyond the points, so the box grows by the full pen width on each
  // side.
  bbox.adjust(-pen.width, -pen.width, pen.width, pen.width);
  PaintShape(t, img, bbox, Opaque(pen.color), t.st.rop2, [&](QPainter& p, const QColor& c) {
    // Pens wider than one pixel are drawn solid, whatever their style says.
    p.setPen(QPen(c, pen.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(dev.data(), static_cast<int>(dev.size()));
  });
}
}  // namespace

BOOL LineTo(HDC dc, int x, int y) {
  Target t;
  if (!Prepare(dc, t)) return FALSE;
  POINT from = t.st.pos;
  DrawLines(t, {QPoint(from.x, from.y), QPoint(x, y)}, false);
  // The position moves even with a null pen, so a chain of calls continues from the right place.
  MoveToEx(dc, x, y, nullptr);
  Done(t);
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  Target t;
  // Fewer than two points fail. The current position is neither used nor changed.
  if (!points || count < 2 || !Prepare(dc, t)) return FALSE;
  std::vector<QPoint> pts;
  for (int i = 0; i < count; ++i) pts.emplace_back(points[i].x, points[i].y);
  DrawLines(t, pts, false);
  Done(t);
  return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
  Target t;
  if (!points || count < 2 || !Prepare(dc, t)) return FALSE;
  std::vector<QPoint> pts;
  for (int i = 0; i < count; ++i) pts.emplace_back(points[i].x, points[i].y);
  BrushInfo b = BrushOf(t.st.brush);
  if (!b.null) {
    // The fill comes first so that the outline lies on top. The block ends the lock before
    // DrawLines takes it again.
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    QPolygon poly;
    for (const QPoint& p : pts) poly << p + t.offset;
    // A solid fill obeys the raster operation, while hatches and patterns are painted directly.
    if (b.style == BS_SOLID) {
      PaintShape(t, img, poly.boundingRect(), Opaque(b.color), t.st.rop2, [&](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(poly);
      });
    } else {
      QPainter p(&img);
      p.setClipRegion(t.clip);
      p.setPen(Qt::NoPen);
      p.setBrush(QtBrush(b, t.st, t.offset));
      p.drawPolygon(poly);
    }
  }
  DrawLines(t, pts, true);
  Done(t);
  return TRUE;
}

BOOL Rectangle(HDC dc, int l, int top, int r, int b) {
  Target t;
  if (!Prepare(dc, t)) return FALSE;
  if (l > r) std::swap(l, r);
  if (top > b) std::swap(top, b);
  PenInfo pen = PenOf(t.st.pen);
  BrushInfo brush = BrushOf(t.st.brush);
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    if (img.isNull()) return FALSE;
    int inset = pen.null ? 0 : 1;
    // With a pen the fill stays one pixel inside the outline: for 0 to 10 the outline is on 0 and
    // 9 and the fill covers 1 to 8. With a null pen the fill runs from 0 to 8, because the shape
    // is then one pixel smaller at the right and bottom.
    QRect fill = DevRect(t, l + inset, top + inset, r - (pen.null ? 1 : inset), b - (pen.null ? 1 : inset));
    if (!brush.null && fill.isValid()) {
      if (brush.style == BS_SOLID) {
        PaintShape(t, img, fill, Opaque(brush.color), t.st.rop2, [&](QPainter& p, const QColor& c) {
          p.fillRect(fill, c);
        });
      } else {
        FillDevice(t, img, fill, brush);
      }
    }
  }
  if (!pen.null && r - l >= 1 && b - top >= 1) {
    if (pen.width <= 1) {
      // The corners are r - 1 and b - 1, since the right and bottom edges are exclusive.
      DrawLines(t, {QPoint(l, top), QPoint(r - 1, top), QPoint(r - 1, b - 1), QPoint(l, b - 1)}, true);
    } else {
      int w = pen.width;
      std::lock_guard<std::mutex> lock(t.surface->lock);
      QImage& img = t.surface->image;
      QRect outer = DevRect(t, l, top, r, b);
      PaintShape(t, img, outer, Opaque(pen.color), t.st.rop2, [&](QPainter& p, const QColor& c) {
        // A wide pen stays within the rectangle: the frame is the outer box minus the box pulled
        // in by the pen width. If the pen is too wide for a hole to remain, the whole box is
        // filled.
        QRegion frame = QRegion(outer) - QRegion(outer.adjusted(w, w, -w, -w));
        for (const QRect& fr : frame) p.fillRect(fr, c);
      });
    }
  }
  Done(t);
  return TRUE;
}

BOOL Ellipse(HDC dc, int l, int top, int r, int b) {
  Target t;
  if (!Prepare(dc, t)) return FALSE;
  PenInfo pen = PenOf(t.st.pen);
  BrushInfo brush = BrushOf(t.st.brush);
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    QRect box = DevRect(t, l, top, r, b);
    // The half-pixel shift puts a one-pixel outline on pixel centres: a box of 10 pixels from 0
    // gives a curve from 0.5 to 9.5.
    QRectF shape(box.left() + 0.5, box.top() + 0.5, box.width() - 1.0, box.height() - 1.0);
    if (!brush.null)
      PaintShape(t, img, box, Opaque(brush.color), t.st.rop2, [&](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(shape);
      });
    // Drawn after the fill, so the outline covers the soft rim of the filled shape.
    if (!pen.null)
      PaintShape(t, img, box, Opaque(pen.color), t.st.rop2, [&](QPainter& p, const QColor& c) {
        p.setPen(QPen(c, pen.width));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(shape);
      });
  }
  Done(t);
  return TRUE;
}

BOOL RoundRect(HDC dc, int l, int top, int r, int b, int w, int h) {
  Target t;
  if (!Prepare(dc, t)) return FALSE;
  PenInfo pen = PenOf(t.st.pen);
  BrushInfo brush = BrushOf(t.st.brush);
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    QRect box = DevRect(t, l, top, r, b);
    QRectF shape(box.left() + 0.5, box.top() + 0.5, box.width() - 1.0, box.height() - 1.0);
    PaintShape(t, img, box, Opaque(brush.null ? pen.color : brush.color), t.st.rop2, [&](QPainter& p, const QColor& c) {
      p.setPen(pen.null ? QPen(Qt::NoPen) : QPen(ColorOf(pen.color), pen.width));
      p.setBrush(brush.null ? QBrush(Qt::NoBrush) : QBrush(c));
      // The arguments are the full width and height of the corner ellipse, while Qt expects radii.
      p.drawRoundedRect(shape, w / 2.0, h / 2.0);
    });
  }
  Done(t);
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  Target t;
  if (!rect || !Prepare(dc, t)) return 0;
  BrushInfo b = BrushOf(brush);
  // The brush comes from the argument and the selected one plays no part. Null fails, but a hollow
  // brush succeeds and paints nothing.
  if (!brush) return 0;
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    if (img.isNull()) return 0;
    FillDevice(t, img, DevRect(t, rect->left, rect->top, rect->right, rect->bottom), b);
  }
  Done(t);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
  // Four strips, each one pixel thick, drawn just inside the exclusive edges.
  RECT edges[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                   {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                   {rect->left, rect->top, rect->left + 1, rect->bottom},
                   {rect->right - 1, rect->top, rect->right, rect->bottom}};
  for (const RECT& e : edges) FillRect(dc, &e, brush);
  return 1;
}

namespace {
void XorRect(HDC dc, const RECT& r, bool dotted) {
  Target t;
  if (!Prepare(dc, t)) return;
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    if (img.isNull()) return;
    std::vector<QRect> clip = ClipRects(t);
    QRect box = DevRect(t, r.left, r.top, r.right, r.bottom);
    auto invert = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= img.width() || y >= img.height() || !InClip(clip, x, y)) return;
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      // Inverting twice restores the colour, so the same call draws a mark and removes it again.
      // That holds as long as no pixel is inverted twice within one call.
      line[x] = 0xFF000000u | (~line[x] & 0xFFFFFF);
    };
    if (!dotted) {
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) invert(x, y);
    } else {
      // Every other pixel along the frame, as a focus rectangle is drawn.
      for (int x = box.left(); x <= box.right(); ++x) {
        // The dots follow one checkerboard counted from the top-left corner. The bottom and right
        // edges add their distance from it, so the pattern continues around the corners.
        if (((x - box.left()) & 1) == 0) invert(x, box.top());
        // A box of height 1 has the same row at top and bottom; the test keeps it from being
        // inverted twice.
        if (((x - box.left() + box.height() - 1) & 1) == 0 && box.height() > 1) invert(x, box.bottom());
      }
      // The corner rows were done above, so the sides run between them.
      for (int y = box.top() + 1; y < box.bottom(); ++y) {
        if (((y - box.top()) & 1) == 0) invert(box.left(), y);
        if (((y - box.top() + box.width() - 1) & 1) == 0 && box.width() > 1) invert(box.right(), y);
      }
    }
  }
  Done(t);
}
}  // namespace

BOOL InvertRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  XorRect(dc, *rect, false);
  return TRUE;
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  XorRect(dc, *rect, true);
  return TRUE;
}

BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags) {
  if (!rect) return FALSE;
  COLORREF light = GetSysColor(COLOR_3DLIGHT), hilight = GetSysColor(COLOR_BTNHIGHLIGHT);
  COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), dark = GetSysColor(COLOR_3DDKSHADOW);
  // In monochrome mode the four shades become the frame colour, and the rest runs unchanged.
  if (flags & BF_MONO) light = hilight = shadow = dark = GetSysColor(COLOR_WINDOWFRAME);
  RECT r = *rect;
  auto band = [&](COLORREF topLeft, COLORREF bottomRight) {
    HBRUSH tl = CreateSolidBrush(topLeft), br = CreateSolidBrush(bottomRight);
    if (flags & BF_TOP) {
      RECT e{r.left, r.top, r.right, r.top + 1};
      FillRect(dc, &e, tl);
    }
    if (flags & BF_LEFT) {
      RECT e{r.left, r.top, r.left + 1, r.bottom};
      FillRect(dc, &e, tl);
    }
    // Bottom and right are drawn after top and left, so they win the corners they share.
    if (flags & BF_BOTTOM) {
      RECT e{r.left, r.bottom - 1, r.right, r.bottom};
      FillRect(dc, &e, br);
    }
    if (flags & BF_RIGHT) {
      RECT e{r.right - 1, r.top, r.right, r.bottom};
      FillRect(dc, &e, br);
    }
    DeleteObject(tl);
    DeleteObject(br);
    // Shrinks the rectangle on the sides that were requested, so the next band lies directly
    // inside this one.
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  };
  // Outer band, then inner band: raised is light at top-left, sunken the reverse.
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  if (outer & BDR_RAISEDOUTER) band(light, dark);
  else if (outer & BDR_SUNKENOUTER) band(shadow, hilight);
  if (inner & BDR_RAISEDINNER) band(hilight, shadow);
  else if (inner & BDR_SUNKENINNER) band(dark, light);
  // Fills what the bands have left. With BF_ADJUST the caller gets that remaining area back to
  // draw its content in.
  if (flags & BF_MIDDLE) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  Target t;
  if (!Prepare(dc, t)) return CLR_INVALID;
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    QPoint p = QPoint(x, y) + t.offset;
    // A point outside the image or the clip changes nothing and reports CLR_INVALID, which tells
    // it apart from a stored colour.
    if (img.isNull() || !img.rect().contains(p) || !t.clip.contains(p)) return CLR_INVALID;
    img.setPixel(p, Opaque(color));
  }
  Done(t);
  return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  Target t;
  if (!Prepare(dc, t)) return CLR_INVALID;
  std::lock_guard<std::mutex> lock(t.surface->lock);
  const QImage& img = t.surface->image;
  QPoint p = QPoint(x, y) + t.offset;
  if (img.isNull() || !img.rect().contains(p)) return CLR_INVALID;
  QRgb c = img.pixel(p);
  // A transparent pixel in a window has not been painted yet, and the window's background is
  // visible there, so its colour is reported. The clip does not limit reading.
  if (qAlpha(c) == 0 && t.window) return GetSysColor(COLOR_BTNFACE);
  return RefOf(c);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT) {
  QIcon* qi = IconOf(icon);
  Target t;
  if (!qi || !Prepare(dc, t)) return FALSE;
  // Sizes of 0 or less mean 32 pixels.
  int w = width > 0 ? width : 32, h = height > 0 ? height : 32;
  QPixmap pm = qi->pixmap(QSize(w, h));
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    if (img.isNull()) return FALSE;
    QPainter p(&img);
    p.setClipRegion(t.clip);
    // The default blending is kept here, so the transparent parts of an icon show what is below.
    p.drawPixmap(QRect(QPoint(x, y) + t.offset, QSize(w, h)), pm);
  }
  Done(t);
  return TRUE;
}
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 32, 32, 0, nullptr, 0); }

// ---------------------------------------------------------------- text
BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, LPSIZE size) {
  if (!size) return FALSE;
  auto d = Dc(dc);
  HFONT font = nullptr;
  if (d) {
    std::lock_guard<std::mutex> lock(g_dcLock);
    font = d->st.font;
  }
  // An unknown DC still gets an answer, measured with the application font.
  QFontMetrics fm(FontOfHandle(font));
  QString s = text ? QString::fromUtf8(text, length < 0 ? -1 : length) : QString();
  size->cx = fm.horizontalAdvance(s);
  size->cy = fm.height();
  return TRUE;
}

BOOL GetTextMetrics(HDC dc, LPTEXTMETRIC tm) {
  if (!tm) return FALSE;
  auto d = Dc(dc);
  HFONT font = nullptr;
  if (d) {
    std::lock_guard<std::mutex> lock(g_dcLock);
    font = d->st.font;
  }
  QFont f = FontOfHandle(font);
  QFontMetrics fm(f);
  *tm = TEXTMETRIC{};
  tm->tmHeight = fm.height();
  tm->tmAscent = fm.ascent();
  tm->tmDescent = fm.descent();
  // The part of the height beyond the character size: a 12 pixel font with lines of 15 gives 3. A
  // font sized in points has no pixel size and gives 0.
  tm->tmInternalLeading = std::max(0, fm.height() - (f.pixelSize() > 0 ? f.pixelSize() : fm.height()));
  tm->tmExternalLeading = std::max(0, fm.leading());
  tm->tmAveCharWidth = fm.averageCharWidth();
  tm->tmMaxCharWidth = fm.maxWidth();
  tm->tmWeight = f.bold() ? FW_BOLD : FW_NORMAL;
  tm->tmItalic = f.italic();
  tm->tmUnderlined = f.underline();
  tm->tmStruckOut = f.strikeOut();
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0x7E;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmCharSet = DEFAULT_CHARSET;
  return TRUE;
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length, const INT*) {
  Target t;
  if (!Prepare(dc, t)) return FALSE;
  QFont font = FontOfHandle(t.st.font);
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    if (img.isNull()) return FALSE;
    QRect r;
    if (rect) r = DevRect(t, rect->left, rect->top, rect->right, rect->bottom);
    // The rectangle is filled even without text. CDC::FillSolidRect depends on that.
    if (rect && (options & ETO_OPAQUE)) {
      QPainter p(&img);
      p.setClipRegion(t.clip);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(r, ColorOf(t.st.bk));
    }
    // Clipping to the rectangle needs both the rectangle and ETO_CLIPPED. In opaque mode the text
    // also brings its own background.
    if (text && length)
      DrawTextRun(t, img, QPoint(x, y) + t.offset, QString::fromUtf8(text, static_cast<int>(length)), font,
                  rect && (options & ETO_CLIPPED) ? &r : nullptr, t.st.bkMode == OPAQUE);
  }
  Done(t);
  return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length) {
  if (!text) return FALSE;
  return ExtTextOut(dc, x, y, 0, nullptr, text, static_cast<UINT>(length < 0 ? std::strlen(text) : length), nullptr);
}

int DrawText(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
  if (!text || !rect) return 0;
  Target t;
  // A known DC without a surface can still measure, so this result is kept and tested again before
  // drawing.
  bool have = Prepare(dc, t);
  HFONT fontHandle = have ? t.st.font : nullptr;
  if (!have) {
    auto d = Dc(dc);
    if (!d) return 0;
  }
  QFont font = FontOfHandle(fontHandle);
  QFontMetrics fm(font);
  std::string s(text, length < 0 ? std::strlen(text) : static_cast<size_t>(length));
  if (!(format & DT_NOPREFIX)) s = StripPrefix(s);
  QString all = QString::fromUtf8(s.c_str());
  // Each tab becomes eight spaces and is not moved to a column.
  if (format & DT_EXPANDTABS) all.replace('\t', QString(8, ' '));
  int width = rect->right - rect->left;
  // Lines: one for a single line, else at each line break and, with word
  // breaking, wherever the next word does not fit.
  QStringList lines;
  if (format & DT_SINGLELINE) {
    // Line breaks turn into spaces, so the text stays on one line.
    lines << QString(all).replace('\n', ' ').remove('\r');
  } else {
    for (const QString& para : all.split('\n')) {
      QString p = para;
      p.remove('\r');
      if (!(format & DT_WORDBREAK) || fm.horizontalAdvance(p) <= width) {
        lines << p;
        continue;
      }
      QString cur;
      for (const QString& word : p.split(' ')) {
        QString next = cur.isEmpty() ? word : cur + ' ' + word;
        // A word moves to a new line when the line already holds something. A word wider than the
        // rectangle therefore stands alone on its line and is not broken.
        if (!cur.isEmpty() && fm.horizontalAdvance(next) > width) {
          lines << cur;
          cur = word;
        } else {
          cur = next;
        }
      }
      lines << cur;
    }
  }
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
    Qt::TextElideMode mode = (format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
    // Shortening comes after wrapping and applies to each line on its own.
    for (QString& l : lines) l = fm.elidedText(l, mode, std::max(width, 0));
  }
  int lineHeight = fm.height();
  int total = lineHeight * static_cast<int>(lines.size());
  int widest = 0;
  for (const QString& l : lines) widest = std::max(widest, fm.horizontalAdvance(l));
  // Measures without drawing: the right and bottom edges move to fit the text while left and top
  // stay.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }
  if (!have) return total;
  int top = rect->top;
  if (format & DT_SINGLELINE) {
    // Vertical placement applies to single-line text. A 14 pixel line in a 20 pixel rectangle
    // starts 3 pixels down.
    if (format & DT_VCENTER) top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if (format & DT_BOTTOM) top = rect->bottom - lineHeight;
  }
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    if (img.isNull()) return total;
    QRect clip = DevRect(t, rect->left, rect->top, rect->right, rect->bottom);
    int y = top;
    for (const QString& l : lines) {
      int w = fm.horizontalAdvance(l);
      int x = rect->left;
      if (format & DT_CENTER) x = rect->left + (width - w) / 2;
      else if (format & DT_RIGHT) x = rect->right - w;
      // The text is cut to the rectangle unless DT_NOCLIP is given, and stays inside the DC's clip
      // in both cases.
      DrawTextRun(t, img, QPoint(x, y) + t.offset, l, font, (format & DT_NOCLIP) ? nullptr : &clip,
                  t.st.bkMode == OPAQUE);
      y += lineHeight;
    }
  }
  Done(t);
  return total;
}

// ---------------------------------------------------------------- bit blocks
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop) {
  Target t;
  if (!Prepare(dst, t)) return FALSE;
  QImage part;
  // Compares the truth table entries with the source bit set against those with it clear; if they
  // match, the source has no effect. SRCCOPY (0xCC) differs, PATCOPY (0xF0) does not, so that one
  // works without a source DC.
  bool needsSource = ((rop >> 2) ^ rop) & 0x330000;
  if (needsSource) {
    Target s;
    if (!Prepare(src, s)) return FALSE;
    std::lock_guard<std::mutex> lock(s.surface->lock);
    if (s.surface->image.isNull()) return FALSE;
    QRect from(QPoint(xSrc, ySrc) + s.offset, QSize(wSrc, hSrc));
    // The source is copied and its lock released before the target is locked. Source and target
    // may then be the same surface, and overlapping areas read the old pixels.
    part = s.surface->image.copy(from.normalized());
    if (wSrc < 0 || hSrc < 0) part = part.mirrored(wSrc < 0, hSrc < 0);
  }
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    if (img.isNull()) return FALSE;
    QRect target(QPoint(x, y) + t.offset, QSize(std::abs(width), std::abs(height)));
    if (needsSource) {
      if (width < 0 || height < 0) part = part.mirrored(width < 0, height < 0);
      BlitImage(t, img, target, part, rop);
    } else {
      // BlitImage returns early for a missing image, so an operation without a source is given a
      // blank one of the target's size. Its colour does not influence the result.
      QImage none(target.size(), QImage::Format_ARGB32_Premultiplied);
      none.fill(0xFF000000);
      BlitImage(t, img, target, none, rop == SRCCOPY ? 0x00CC0020 : rop);
    }
  }
  Done(t);
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
  // Equal sizes on both sides mean that no scaling takes place.
  return StretchBlt(dst, x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  // There is no source DC, so an operation that needs one fails with FALSE.
  return StretchBlt(dc, x, y, width, height, nullptr, 0, 0, width, height, rop);
}

int StretchDIBits(HDC dc, int xDst, int yDst, int wDst, int hDst, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT, DWORD rop) {
  Target t;
  if (!info || !Prepare(dc, t)) return 0;
  // The image is turned top-down here, and the coordinates are then converted to that order.
  QImage whole = ImageOfDib(bits, info, 0, 0, false);
  if (whole.isNull()) return 0;
  int ht = whole.height();
  // The source rectangle's origin is its lower-left corner in a bottom-up image.
  int top = info->bmiHeader.biHeight > 0 ? ht - ySrc - hSrc : ySrc;
  // With a bottom-up image of 100 rows, ySrc 0 and hSrc 20, top is 80, the lowest 20 rows. The
  // picture is flipped along a direction when exactly one of the two sizes is negative.
  QImage part = whole.copy(QRect(xSrc, top, std::abs(wSrc), std::abs(hSrc)));
  if (wSrc < 0 || hSrc < 0 || wDst < 0 || hDst < 0)
    part = part.mirrored((wSrc < 0) != (wDst < 0), (hSrc < 0) != (hDst < 0));
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    if (img.isNull()) return 0;
    // A negative target size extends to the left of or above the given point, so the corner is
    // moved there first.
    int x0 = wDst < 0 ? xDst + wDst : xDst, y0 = hDst < 0 ? yDst + hDst : yDst;
    BlitImage(t, img, QRect(QPoint(x0, y0) + t.offset, QSize(std::abs(wDst), std::abs(hDst))), part, rop);
  }
  Done(t);
  return std::abs(hSrc);
}

int SetDIBitsToDevice(HDC dc, int xDst, int yDst, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT) {
  Target t;
  if (!info || !Prepare(dc, t)) return 0;
  QImage whole = ImageOfDib(bits, info, startScan, scanLines, true);
  if (whole.isNull()) return 0;
  int ht = whole.height();
  // In a bottom-up image ySrc counts from the lower edge, as in StretchDIBits.
  int top = info->bmiHeader.biHeight > 0 ? ht - ySrc - static_cast<int>(height) : ySrc;
  QImage part = whole.copy(QRect(xSrc, top, static_cast<int>(width), static_cast<int>(height)));
  {
    std::lock_guard<std::mutex> lock(t.surface->lock);
    QImage& img = t.surface->image;
    if (img.isNull()) return 0;
    BlitImage(t, img, QRect(QPoint(xDst, yDst) + t.offset, part.size()), part, SRCCOPY);
  }
  Done(t);
  return static_cast<int>(std::min<UINT>(scanLines, static_cast<UINT>(ht)));
}

// ---------------------------------------------------------------- regions and clipping
namespace {
std::shared_ptr<GdiObj> Region(HRGN rgn) {
  auto o = Obj(rgn);
  // Refuses handles of other kinds, so the region calls fail cleanly when given, say, a brush.
  return o && o->kind == ObjKind::Region ? o : nullptr;
}
int RegionType(const QRegion& r) {
  // An empty region is reported as NULLREGION, which callers can tell from the error value.
  if (r.isEmpty()) return NULLREGION;
  return r.rectCount() > 1 ? COMPLEXREGION : SIMPLEREGION;
}
QRect QRectOf(int l, int t, int r, int b) {
  // Sorts the corners and turns the exclusive right and bottom into QRect's inclusive ones.
  return QRect(QPoint(std::min(l, r), std::min(t, b)), QPoint(std::max(l, r) - 1, std::max(t, b) - 1));
}
}  // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) {
  auto o = std::make_shared<GdiObj>();
  o->kind = ObjKind::Region;
  o->region = QRegion(QRectOf(l, t, r, b));
  return static_cast<HRGN>(AddObject(o));
}
HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }
HRGN CreateEllipticRgn(int l, int t, int r, int b) {
  auto o = std::make_shared<GdiObj>();
  o->kind = ObjKind::Region;
  o->region = QRegion(QRectOf(l, t, r, b), QRegion::Ellipse);
  return static_cast<HRGN>(AddObject(o));
}
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  auto d = Region(dst), ra = Region(a), rb = Region(b);
  // The destination must already be a region; its previous content is replaced. The second source
  // may be missing for RGN_COPY alone.
  if (!d || !ra || (mode != RGN_COPY && !rb)) return RGN_ERROR;
  QRegion r;
  switch (mode) {
    case RGN_AND: r = ra->region & rb->region; break;
    case RGN_OR: r = ra->region | rb->region; break;
    case RGN_XOR: r = ra->region ^ rb->region; break;
    case RGN_DIFF: r = ra->region - rb->region; break;
    case RGN_COPY: r = ra->region; break;
    default: return RGN_ERROR;
  }
  // Assigned last, so the destination may also be one of the sources.
  d->region = r;
  return RegionType(r);
}
BOOL PtInRegion(HRGN rgn, int x, int y) {
  auto r = Region(rgn);
  return r && r->region.contains(QPoint(x, y));
}
int GetRgnBox(HRGN rgn, LPRECT rect) {
  auto r = Region(rgn);
  if (!r || !rect) return RGN_ERROR;
  // QRect's edges are inclusive, so one is added to right and bottom to get back to exclusive
  // ones.
  QRect b = r->region.boundingRect();
  *rect = b.isEmpty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return RegionType(r->region);
}
BOOL SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
  auto o = Region(rgn);
  if (!o) return FALSE;
  o->region = QRegion(QRectOf(l, t, r, b));
  return TRUE;
}
int OffsetRgn(HRGN rgn, int dx, int dy) {
  auto o = Region(rgn);
  if (!o) return RGN_ERROR;
  o->region.translate(dx, dy);
  return RegionType(o->region);
}

int SelectClipRgn(HDC dc, HRGN rgn) {
  auto d = Dc(dc);
  if (!d) return RGN_ERROR;
  auto r = rgn ? Region(rgn) : nullptr;
  std::lock_guard<std::mutex> lock(g_dcLock);
  // A null region removes the clip, though the limit set by BeginPaint remains. A bad handle fails
  // further down and leaves the clip as it was.
  if (!rgn) {
    d->st.hasClip = false;
    d->st.clip = QRegion();
    return SIMPLEREGION;
  }
  if (!r) return RGN_ERROR;
  d->st.hasClip = true;
  d->st.clip = r->region;
  return RegionType(r->region);
}

int GetClipBox(HDC dc, LPRECT rect) {
  Target t;
  if (!rect || !Prepare(dc, t)) return RGN_ERROR;
  // The clip is in device coordinates and is moved back by the offset, so the caller gets logical
  // ones.
  QRect b = t.clip.boundingRect().translated(-t.offset);
  *rect = b.isEmpty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.right() + 1, b.bottom() + 1};
  return RegionType(t.clip);
}

int IntersectClipRect(HDC dc, int l, int t, int r, int b) {
  auto d = Dc(dc);
  if (!d) return RGN_ERROR;
  std::lock_guard<std::mutex> lock(g_dcLock);
  QPoint off = d->st.viewport - d->st.window;
  // The rectangle arrives in logical coordinates and is shifted to device ones before it meets the
  // stored clip.
  QRegion add(QRectOf(l, t, r, b).translated(off));
  if (!d->st.hasClip) {
    d->st.hasClip = true;
    d->st.clip = add;
  } else {
    d->st.clip &= add;
  }
  return RegionType(d->st.clip);
}

int ExcludeClipRect(HDC dc, int l, int t, int r, int b) {
  auto d = Dc(dc);
  if (!d) return RGN_ERROR;
  std::lock_guard<std::mutex> lock(g_dcLock);
  QPoint off = d->st.viewport - d->st.window;
  if (!d->st.hasClip) {
    d->st.hasClip = true;
    // Something has to exist before a hole can be cut, so a missing clip becomes a very large
    // rectangle, wide enough for 16-bit coordinates.
    d->st.clip = QRegion(QRect(QPoint(-32768, -32768), QPoint(32767, 32767)));
  }
  d->st.clip -= QRegion(QRectOf(l, t, r, b).translated(off));
  return RegionType(d->st.clip);
}

// ---------------------------------------------------------------- object classes
CGdiObject::~CGdiObject() {
  if (!m_bTemporary && m_hObject) DeleteObject();
}
BOOL CGdiObject::Attach(HGDIOBJ object) {
  // Refused while another handle is held, since overwriting that one would lose it.
  if (m_hObject || !object) return FALSE;
  m_hObject = object;
  return TRUE;
}
HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}
BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  HGDIOBJ h = m_hObject;
  // The member is cleared before the delete, so the object no longer refers to a handle that is
  // about to go.
  m_hObject = nullptr;
  return ::DeleteObject(h);
}
BOOL CGdiObject::CreateStockObject(int index) {
  if (m_hObject) return FALSE;
  // The destructor will try to delete this too, which has no effect on stock objects.
  m_hObject = GetStockObject(index);
  return m_hObject != nullptr;
}

namespace {
template <class T, class H>
T* StandIn(H handle) {
  if (!handle) return nullptr;
  static std::map<HGDIOBJ, std::unique_ptr<T>> stands;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // One wrapper per handle and class, kept until the program ends, so the pointer stays usable by
  // callers that hold on to it. AddObject does not reuse handle values, so an old wrapper does not
  // come to stand for a new object.
  auto& slot = stands[static_cast<HGDIOBJ>(handle)];
  if (!slot) {
    slot = std::make_unique<T>();
    slot->m_hObject = static_cast<HGDIOBJ>(handle);
    // Without this mark, destroying the wrappers at exit would delete objects that belong to
    // others.
    slot->m_bTemporary = true;
  }
  return slot.get();
}
}  // namespace

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) { return StandIn<CGdiObject>(object); }
CPen* CPen::FromHandle(HPEN pen) { return StandIn<CPen>(pen); }
CBrush* CBrush::FromHandle(HBRUSH brush) { return StandIn<CBrush>(brush); }
CBitmap* CBitmap::FromHandle(HBITMAP bitmap) { return StandIn<CBitmap>(bitmap); }
CRgn* CRgn::FromHandle(HRGN rgn) { return StandIn<CRgn>(rgn); }

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
  // A wrapper that already holds a handle refuses to create another. The create methods below do
  // the same, so call DeleteObject before reusing one.
  if (m_hObject) return FALSE;
  m_hObject = ::CreatePen(style, width, color);
  return m_hObject != nullptr;
}
BOOL CPen::CreatePenIndirect(const LOGPEN* lp) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreatePenIndirect(lp);
  return m_hObject != nullptr;
}
BOOL CBrush::CreateSolidBrush(COLORREF color) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreateSolidBrush(color);
  return m_hObject != nullptr;
}
BOOL CBrush::CreateHatchBrush(int hatch, COLORREF color) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreateHatchBrush(hatch, color);
  return m_hObject != nullptr;
}
BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  if (m_hObject || !bitmap) return FALSE;
  m_hObject = ::CreatePatternBrush(*bitmap);
  return m_hObject != nullptr;
}
// Makes a brush of its own with today's colour. It belongs to this object and does not follow
// later palette changes.
BOOL CBrush::CreateSysColorBrush(int index) { return CreateSolidBrush(GetSysColor(index)); }
BOOL CBrush::CreateBrushIndirect(const LOGBRUSH* lb) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreateBrushIndirect(lb);
  return m_hObject != nullptr;
}
BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height);
  return m_hObject != nullptr;
}
BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreateBitmap(width, height, planes, bpp, bits);
  return m_hObject != nullptr;
}
HBITMAP LoadBitmap(HINSTANCE, LPCSTR name) {
  // The first argument is ignored; bitmaps come from the built-in resource table and are found by
  // name or numeric id.
  const selvane_res::RawResource* raw = FindRaw(selvane_res::RawKind::Bitmap, name);
  if (!raw) return nullptr;
  EnsureUi();
  QImage img = QImage::fromData(raw->data, static_cast<int>(raw->size));
  if (img.isNull()) return nullptr;
  auto o = std::make_shared<GdiObj>();
  o->kind = ObjKind::Bitmap;
  // Reports the depth of the stored picture up to 8 bits, and 24 for deeper ones.
  o->bpp = img.depth() <= 8 ? img.depth() : 24;
  o->bits = std::make_shared<RetainedSurface>();
  // The pixel code reads rows as 32-bit values, so an image of another format must be converted
  // first.
  o->bits->image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  o->bits->size = img.size();
  return static_cast<HBITMAP>(AddObject(o));
}
BOOL CBitmap::LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCE(id)); }
BOOL CBitmap::LoadBitmap(LPCSTR name) {
  if (m_hObject) return FALSE;
  m_hObject = ::LoadBitmap(nullptr, name);
  return m_hObject != nullptr;
}
CSize CBitmap::GetBitmapDimension() const {
  BITMAP bm{};
  // Gives the size in pixels, or (0, 0) when there is no bitmap.
  if (!GetBitmap(&bm)) return CSize();
  return CSize(bm.bmWidth, bm.bmHeight);
}
BOOL CRgn::CreateRectRgn(int l, int t, int r, int b) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreateRectRgn(l, t, r, b);
  return TRUE;
}
BOOL CRgn::CreateRectRgnIndirect(const RECT* r) {
  if (m_hObject || !r) return FALSE;
  m_hObject = ::CreateRectRgnIndirect(r);
  return TRUE;
}
BOOL CRgn::CreateEllipticRgn(int l, int t, int r, int b) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreateEllipticRgn(l, t, r, b);
  return TRUE;
}
int CRgn::CombineRgn(const CRgn* a, const CRgn* b, int mode) {
  // The result goes into the region this object already holds, so create one before calling.
  return ::CombineRgn(*this, a ? static_cast<HRGN>(*a) : nullptr, b ? static_cast<HRGN>(*b) : nullptr, mode);
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreateFontIndirect(lf);
  return m_hObject != nullptr;
}
BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCSTR face) {
  if (m_hObject) return FALSE;
  m_hObject = ::CreateFont(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                           outPrecision, clipPrecision, quality, pitchAndFamily, face);
  return m_hObject != nullptr;
}

// ---------------------------------------------------------------- CDC
CDC::~CDC() {
  // The derived classes detach the handle in their own destructors, so this finds nothing left to
  // delete for them.
  if (!m_bTemporary && m_hDC) DeleteDC();
}

CDC* CDC::FromHandle(HDC dc) {
  auto d = Dc(dc);
  if (!d) return nullptr;
  std::lock_guard<std::mutex> lock(g_dcLock);
  // Created on first request and owned by the DC's record, so repeated calls return the same
  // pointer until the DC is released.
  if (!d->stand) {
    d->stand = std::make_unique<CDC>();
    d->stand->m_hDC = dc;
    d->stand->m_hAttribDC = dc;
    // Marks it as not owning the handle. Its destructor runs while the record is being removed and
    // must not start another DeleteDC.
    d->stand->m_bTemporary = true;
  }
  return d->stand.get();
}

BOOL CDC::Attach(HDC dc) {
  if (m_hDC || !dc) return FALSE;
  m_hDC = m_hAttribDC = dc;
  return TRUE;
}
HDC CDC::Detach() {
  HDC h = m_hDC;
  m_hDC = m_hAttribDC = nullptr;
  return h;
}
BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  // Detached first, so both handle members are empty before the DC goes.
  HDC h = Detach();
  return ::DeleteDC(h);
}
BOOL CDC::CreateCompatibleDC(CDC* dc) {
  if (m_hDC) return FALSE;
  m_hDC = m_hAttribDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  return m_hDC != nullptr;
}
CWnd* CDC::GetWindow() const { return CWnd::FromHandle(WindowFromDC(m_hDC)); }

CPen* CDC::SelectObject(CPen* pen) {
  // Returns a wrapper for the pen that was selected before, which can be passed back later to
  // restore it. A null argument changes nothing and returns null.
  return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr)));
}
CBrush* CDC::SelectObject(CBrush* brush) {
  return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr)));
}
CFont* CDC::SelectObject(CFont* font) {
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)));
}
CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap ? bitmap->m_hObject : nullptr)));
}
CGdiObject* CDC::SelectObject(CGdiObject* object) {
  return CGdiObject::FromHandle(::SelectObject(m_hDC, object ? object->m_hObject : nullptr));
}
// For regions the result is the type of the new clip, and null takes the clip away.
int CDC::SelectObject(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(*rgn) : nullptr); }
CGdiObject* CDC::SelectStockObject(int index) { return CGdiObject::FromHandle(::SelectObject(m_hDC, GetStockObject(index))); }
CPen* CDC::GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(GetCurrentObject(m_hDC, OBJ_PEN))); }
CBrush* CDC::GetCurrentBrush() const {
  return CBrush::FromHandle(static_cast<HBRUSH>(GetCurrentObject(m_hDC, OBJ_BRUSH)));
}
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(GetCurrentObject(m_hDC, OBJ_FONT))); }
CBitmap* CDC::GetCurrentBitmap() const {
  return CBitmap::FromHandle(static_cast<HBITMAP>(GetCurrentObject(m_hDC, OBJ_BITMAP)));
}

CPoint CDC::SetViewportOrg(int x, int y) {
  // Stays (0, 0) if the DC is unknown. The other calls that return a previous point start the same
  // way.
  POINT old{0, 0};
  SetViewportOrgEx(m_hDC, x, y, &old);
  return CPoint(old);
}
CPoint CDC::GetViewportOrg() const {
  POINT p{0, 0};
  GetViewportOrgEx(m_hDC, &p);
  return CPoint(p);
}
CPoint CDC::OffsetViewportOrg(int dx, int dy) {
  POINT old{0, 0};
  OffsetViewportOrgEx(m_hDC, dx, dy, &old);
  return CPoint(old);
}
CPoint CDC::SetWindowOrg(int x, int y) {
  POINT old{0, 0};
  SetWindowOrgEx(m_hDC, x, y, &old);
  return CPoint(old);
}
CPoint CDC::MoveTo(int x, int y) {
  POINT old{0, 0};
  MoveToEx(m_hDC, x, y, &old);
  return CPoint(old);
}
CPoint CDC::GetCurrentPosition() const {
  POINT p{0, 0};
  GetCurrentPositionEx(m_hDC, &p);
  return CPoint(p);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
  if (!rect) return;
  // Paints through the opaque background of an empty text call, so neither the selected brush nor
  // the raster operation matters. The background colour is put back afterwards.
  COLORREF old = ::SetBkColor(m_hDC, color);
  ::ExtTextOut(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, color);
}
void CDC::Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight) {
  if (!rect) return;
  Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight) {
  // Top and left stop one pixel short, leaving the top-right and bottom-left corners to the second
  // colour.
  FillSolidRect(x, y, cx - 1, 1, topLeft);
  FillSolidRect(x, y, 1, cy - 1, topLeft);
  // The width of -1 reaches back from the outer edge: with x 0 and cx 10 it covers column 9.
  // DevRect sorts the reversed edges.
  FillSolidRect(x + cx, y, -1, cy, bottomRight);
  FillSolidRect(x, y + cy, cx, -1, bottomRight);
}
SIZE CDC::GetTextExtent(LPCSTR text, int length) const {
  SIZE s{0, 0};
  ::GetTextExtentPoint32(m_hDC, text, length, &s);
  return s;
}

// Without a window this is the screen's scratch DC.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
CClientDC::~CClientDC() {
  // Detach clears the handle before the base destructor runs, which would otherwise delete a DC
  // that was already released.
  if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}
CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() {
  if (m_hDC) ::ReleaseDC(m_hWnd, Detach());
}
// m_ps has to live as long as this object, because EndPaint needs the same structure that
// BeginPaint filled.
CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
  // If BeginPaint gave no DC there is no paint to end. Otherwise the handle is dropped first and
  // EndPaint finishes the DC.
  if (m_hDC) {
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
  }
}
