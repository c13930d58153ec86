// The Ranges editor: a dialog that is at once a preview player and a frame
// grabber. The player view plays the source; the grabber view shows it as
// pages of thumbnails; start and end points make range segments on the
// timeline slider. Nothing is kept once the dialog closes.
#pragma once

#include "frame_grabber.h"
#include "interval_toolbar.h"
#include "preview_panes.h"
#include "preview_player.h"
#include "range_list.h"
#include "ranges_dialog_resource.h"
#include "timeline_slider.h"

#include <mfc/mfc.h>

class CRangesDialog : public CDialog, public CPreviewPlayer, public CFrameGrabber {
public:
  explicit CRangesDialog(CWnd* parent = nullptr);
  ~CRangesDialog() override;

  CString m_strSourcePath;  // set by the caller before the modal run

  // ---- engine operations, reached through either engine
  void OnStatusText(CString text) override;
  void OnPositionChanged(LONGLONG t) override;
  HWND GetVideoOwnerWindow() override;
  void StopPositionTimer() override;
  void StartPositionTimer() override;
  LONGLONG GetStepLength() override;
  void GetViewClientRect(RECT* rect) override;
  void StoreVideoRect(int left, int top, int right, int bottom) override;
  HWND GetMessageDrainWindow() override;
  HWND GetNotifyWindow() override;
  void RepaintGrid() override;
  void DeliverFrame(const tag_GrabbedFrame& frame) override;
  int FindFrameAtTime(LONGLONG time) override;
  HWND GetGridWindow() override;
  LONGLONG GetInterval() override;

  // ---- commands (menu, toolbar)
  void OnToggleMode();
  void OnPlay();
  void OnPause();
  void OnStop();
  void OnFirstPage();
  void OnLastPage();
  void OnNextPage();
  void OnPreviousPage();
  void OnIntervalCoarser();
  void OnIntervalFiner();
  void OnInsertStartPoint();
  void OnInsertEndPoint();
  void OnRemoveFragment();
  void OnProperties() {}

  // ---- navigation
  void SelectPreviousInterval();
  void SelectNextInterval();
  void ApplyInterval();
  void SwitchToPlayerMode();
  void UpdateSliders(LONGLONG t);
  void RefreshTimeline();
  void SetTimelineRange();
  void UpdateMainSliderTics();
  void UpdateSliderCaptions();
  CString FormatSliderCaption(const char* name, LONGLONG ticLength);
  void UpdateModeControls();
  void UpdatePageButtons();
  void UpdateIntervalButtons();

  // Members, in the order the dialog keeps them.
  CSliderCtrl m_mainSlider;
  CPlayerPane m_playerView;
  CGrabberPane m_grabberView;
  CTimelineSlider m_subSlider;
  CString m_strMainCaption;
  CString m_strSubCaption;
  CRangeList m_rangeList;
  CIntervalToolBar m_mainToolBar;
  CToolBarCtrl m_auxToolBar;
  UINT_PTR m_positionTimer = 0;
  int m_nMode = 1;  // 1 player, 0 grabber
  LONGLONG m_tDuration = 0;
  LONGLONG m_tFrameDuration = 0;
  LONGLONG m_tPageSpan = 0;
  LONGLONG m_tCurrentPosition = 0;
  LONGLONG m_nFrameCount = 0;
  LONG m_nMainTicLength = 1;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void CreateToolBars();
  void DispatchToolbarCommand(UINT id);

  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* scrollBar);
  afx_msg void OnToolbarClick(NMHDR* header, LRESULT* result);
  afx_msg void OnMainSliderReleased(NMHDR* header, LRESULT* result);
  afx_msg void OnMenuCommand(UINT id);
  afx_msg LRESULT OnGetCurrentFrame(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSliderDragEnd(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSliderPosition(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGridCellOpen(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGridCellSelected(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnIntervalChanged(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnQueryCommandEnabled(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()

private:
  LONGLONG Duration() const { return CFrameGrabber::m_duration; }
  bool IsPlayerMode() const { return m_nMode == 1; }
  // The view the user sees now.
  CPreviewPane& VisibleView();
};
