// Rectangle, point and size objects over the plain records.
#pragma once

#include <win32/base.h>

#include <algorithm>

// Adds constructors, arithmetic and comparison to the plain RECT, POINT and SIZE records. The
// classes derive from the records and add no data, so an object can be passed wherever its record
// is expected. CRect does its moving, resizing and testing inline, and leaves intersection, union
// and subtraction to the free functions, calling them with a leading :: because its own methods
// hide the names. Rectangles are half-open: right and bottom lie just outside. Except for
// NormalizeRect, the inline methods do not reorder edges, so swapped edges give a negative width
// or height.
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rect);
BOOL PtInRect(const RECT* rect, POINT pt);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int x, int y) : SIZE{x, y} {}
  CSize(SIZE s) : SIZE(s) {}
  bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
  bool operator!=(const SIZE& o) const { return !(*this == o); }
  CSize operator+(SIZE o) const { return CSize(cx + o.cx, cy + o.cy); }
  CSize operator-(SIZE o) const { return CSize(cx - o.cx, cy - o.cy); }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x0, int y0) : POINT{x0, y0} {}
  CPoint(POINT p) : POINT(p) {}
  // A point packed in a message's lParam (signed 16-bit halves).
  explicit CPoint(LPARAM packed)
      : POINT{static_cast<short>(packed & 0xFFFF), static_cast<short>((packed >> 16) & 0xFFFF)} {}
  void Offset(int dx, int dy) { x += dx, y += dy; }
  void SetPoint(int x0, int y0) { x = x0, y = y0; }
  bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
  bool operator!=(const POINT& o) const { return !(*this == o); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
  // The difference of two points is a size, while a point minus a size is again a point; the
  // argument's type picks the overload.
  CSize operator-(POINT p) const { return CSize(x - p.x, y - p.y); }
  CPoint operator-() const { return CPoint(-x, -y); }
  CPoint& operator+=(SIZE s) { x += s.cx, y += s.cy; return *this; }
  CPoint& operator-=(SIZE s) { x -= s.cx, y -= s.cy; return *this; }
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}
  // A null pointer gives the zero rectangle here, whereas CopyRect and EqualRect read through
  // their pointer unconditionally and need a real rectangle.
  CRect(const RECT* r) : RECT(r ? *r : RECT{0, 0, 0, 0}) {}
  CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  CRect(POINT tl, POINT br) : RECT{tl.x, tl.y, br.x, br.y} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  // Views left and top as a point in place, so writing to the result moves that corner of the
  // rectangle. This relies on left being directly followed by top, laid out as in POINT, and on
  // CPoint having no data or virtual functions of its own.
  CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
  CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
  const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
  const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
  // Integer division drops the fraction toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  operator LPRECT() { return this; }
  operator const RECT*() const { return this; }

  // Swapped edges count as empty too. (5,5,5,5) is empty but not null, since IsRectNull wants all
  // four edges to be zero.
  BOOL IsRectEmpty() const { return left >= right || top >= bottom; }
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // With edges 0 and 10, x = 0 is inside and x = 10 is outside, so rectangles that share an edge
  // never both claim a point.
  BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  void SetRectEmpty() { left = top = right = bottom = 0; }
  void CopyRect(const RECT* r) { *static_cast<RECT*>(this) = *r; }
  BOOL EqualRect(const RECT* r) const { return left == r->left && top == r->top && right == r->right && bottom == r->bottom; }
  // Each side moves outward, so the width grows by twice x: edges 10 and 20 inflated by 2 become 8
  // and 22, width 14. Negative amounts shrink.
  void InflateRect(int x, int y) { left -= x, top -= y, right += x, bottom += y; }
  void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
  void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
  void InflateRect(const RECT* r) { InflateRect(r->left, r->top, r->right, r->bottom); }
  void DeflateRect(int x, int y) { InflateRect(-x, -y); }
  void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
  void DeflateRect(int l, int t, int r, int b) { left += l, top += t, right -= r, bottom -= b; }
  void DeflateRect(const RECT* r) { DeflateRect(r->left, r->top, r->right, r->bottom); }
  void OffsetRect(int x, int y) { left += x, right += x, top += y, bottom += y; }
  void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
  // The right edge must move first, because the shift is computed from the old left. With edges 10
  // and 30, moving to 50 gives right = 30 + 40 = 70, then left = 50; the width stays 20.
  void MoveToX(int x) { right += x - left, left = x; }
  void MoveToY(int y) { bottom += y - top, top = y; }
  void MoveToXY(int x, int y) { MoveToX(x), MoveToY(y); }
  // Swaps edges that are in the wrong order, as after a drag up or to the left; PtInRect finds no
  // point in such a rectangle until this has run.
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
  BOOL SubtractRect(const RECT* a, const RECT* b) { return ::SubtractRect(this, a, b); }

  bool operator==(const RECT& r) const { return EqualRect(&r) != 0; }
  bool operator!=(const RECT& r) const { return !(*this == r); }
  CRect& operator=(const RECT& r) { CopyRect(&r); return *this; }
  void operator+=(POINT p) { OffsetRect(p); }
  void operator-=(POINT p) { OffsetRect(-p.x, -p.y); }
  // This rectangle is both destination and first source, so ::IntersectRect has to read its inputs
  // before it overwrites them. The same holds for the union below.
  void operator&=(const RECT& r) { ::IntersectRect(this, this, &r); }
  void operator|=(const RECT& r) { ::UnionRect(this, this, &r); }
  CRect operator&(const RECT& r) const { CRect o; ::IntersectRect(&o, this, &r); return o; }
  CRect operator|(const RECT& r) const { CRect o; ::UnionRect(&o, this, &r); return o; }
  CRect operator+(POINT p) const { CRect o(*this); o.OffsetRect(p); return o; }
  CRect operator-(POINT p) const { CRect o(*this); o.OffsetRect(-p.x, -p.y); return o; }
};
