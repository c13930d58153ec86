// Drawing objects and device contexts inside the layer.
#pragma once

#include <QImage>
#include <QRegion>

#include <memory>

#include <mfc/gdi.h>

#include "window_table.h"

namespace selvane::mfc {

void InstallTextMeasure();

// Makes the image of a surface the given size, keeping what it holds.
void SizeSurface(RetainedSurface& surface, QSize size);
// The window's surface, sized to the window (UI thread or not).
std::shared_ptr<RetainedSurface> WindowSurface(WindowRecord& rec);
// Asks the widget showing the surface to repaint from it (coalesced, any thread).
void PresentSurface(const std::shared_ptr<RetainedSurface>& surface);

// A window device context limited to a region (BeginPaint).
HDC NewWindowDc(HWND hWnd, const QRegion* clip);

QColor ColorOf(COLORREF c);
COLORREF RefOf(QRgb c);

// Fills a rectangle of a DC with a brush (erasing, owner-draw helpers).
void FillWithBrush(HDC dc, const RECT& rect, HBRUSH brush);
// The brush, text colour and background mode a WM_CTLCOLORxxx answer leaves.
struct CtlColors {
  bool haveBrush = false;
  bool nullBrush = false;
  QColor brush;
  QColor text;
  bool textSet = false;
  int bkMode = OPAQUE;
  QColor bk;
};
CtlColors AskCtlColor(HWND control, UINT message);

// Cursor shapes of cursor handles (cursor.cpp).
bool CursorShapeOf(HCURSOR cursor, int& shape);

}  // namespace selvane::mfc
