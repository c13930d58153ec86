// One page of thumbnails inside the grabber view: 45 cells, 15 of them on the
// page, the others a cache of frames already taken.
#pragma once

#include "format_base.h"
#include "grab_page.h"
#include "grab_records.h"
#include "owned_ptr_list.h"

#include <dshow/types.h>
#include <mfc/mfc.h>

#include <memory>
#include <mutex>
#include <vector>

class CFrameCell : public CFormatBase {
public:
  static constexpr int kWidth = 134;
  static constexpr int kHeight = 94;
  static constexpr int kCaptionHeight = 20;
  static constexpr int kCaptionTextHeight = 18;

  explicit CFrameCell(UINT position);
  ~CFrameCell() override;

  void Draw(CDC* dc);
  void DrawBackground(CDC* dc);
  void DrawFocus(CDC* dc);
  void DrawImage(CDC* dc, int spareWidth, int spareHeight);
  void DrawCaption(CDC* dc);
  void Select(CDC* dc, BOOL selected, BOOL notify);
  void AddRangeMark(CDC* dc, BOOL marked);
  BOOL HitTest(POINT point) const;
  static int GetWidth() { return kWidth; }
  static int GetHeight() { return kHeight; }

  // The caption the cell shows for its slot.
  std::string CaptionText() const;
  // The band [x1, x2) of one range mark in the cell.
  void MarkBand(LONGLONG start, LONGLONG end, LONGLONG span, int& x1, int& x2) const;
  bool HasPixels() const { return !m_pixels.empty(); }

  BOOL m_bRangeMarked = FALSE;
  BOOL m_bPointMarked = FALSE;
  CRangeMarkList* m_pMarks = nullptr;
  UINT m_nPosition = 0;
  BOOL m_bShowTime = TRUE;
  LONGLONG m_tSlotTime = -1;
  LONGLONG m_tImageTime = -1;
  RECT m_rect{};
  BOOL m_bVisible = FALSE;
  BOOL m_bSelected = FALSE;
  std::vector<BYTE> m_pixels;
  BITMAPINFOHEADER* m_pFormat = nullptr;
  HWND m_hNotifyWnd = nullptr;
  LONGLONG m_tFrameDuration = 0;
  BOOL m_bImagePending = FALSE;
  BOOL m_bTaken = FALSE;
  // While set, selections are collected here instead of sent, so that the
  // sender can report them once it no longer holds the grid's lock.
  std::vector<LONGLONG*>* m_pDeferredSelections = nullptr;
  CBrush m_blackBrush;
  CBrush m_whiteBrush;
  CBrush m_highlightBrush;
  CBrush m_greyBrush;
};

class CFrameGrid : public COwnedPtrList<CFrameCell>, public CFormatBase {
public:
  static constexpr int kCellCount = 45;
  static constexpr int kPageSlots = 15;

  CFrameGrid();
  ~CFrameGrid() override;

  void LayoutPage(tag_PageLayout& layout);
  CFrameCell* PutFrame(const tag_GrabbedFrame& frame);
  int SelectTime(CDC* dc, LONGLONG time);
  void SelectAtPoint(CDC* dc, int x, int y);
  void SelectContaining(CDC* dc, const LONGLONG& time);
  CFrameCell* GetSelectedCell() const;
  void MarkRange(CDC* dc, LONGLONG start, LONGLONG end);
  void MovePointMark(CDC* dc);
  void Paint(CDC* dc);
  void DrawAll(CDC* dc);
  void Layout(CFrameCell* cell);
  void LayoutAll();
  RECT GetCellRect(UINT position, int width, int height) const;

  // The worker thread of the frame grabber and the UI thread both reach the
  // cells; whoever touches them holds this lock.
  std::recursive_mutex& Lock() { return m_lock; }
  // Between these two, WM_GRID_CELL_SELECTED is held back; the second returns
  // the slot times to report.
  void DeferSelections();
  std::vector<LONGLONG*> TakeDeferredSelections();

  RECT m_area{};
  HWND m_hNotifyWnd = nullptr;
  LONGLONG m_tFrameDuration = 0;
  LONGLONG m_tInterval = 0;
  CBrush m_backgroundBrush;

private:
  CFrameCell* ChooseCell(LONGLONG time);
  std::recursive_mutex m_lock;
  std::vector<LONGLONG*> m_deferred;
};
