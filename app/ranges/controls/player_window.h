// The ranges grid editor's player page: the video of its media, a position
// slider, a status line and a toolbar, all driven by a playback controller
// whose worker reports here by sent messages.
#pragma once

#include "controls_resource.h"
#include "playback_controller.h"
#include "preview_player.h"

#include <mfc/commctrl.h>
#include <mfc/mfc.h>

#include <memory>
#include <string>

// Commands of the player's toolbar.
enum : UINT {
  kPlayerPlay = 1001,
  kPlayerPause = 1002,
  kPlayerRewind = 1003,
  kPlayerToStart = 1004,
  kPlayerToEnd = 1007,
  kPlayerSetBegin = 1008,
  kPlayerSetEnd = 1009,
  kPlayerForward = 1015,
  kPlayerBack = 1016,
  kPlayerPreviewMode = 1017,
};

class CPlayerWindow;

// The preview graph of the page's media, its video shown in the page's video area.
class CPlayerGraph : public CPreviewPlayer {
public:
  explicit CPlayerGraph(CPlayerWindow& page) : m_page(page) {}
  ~CPlayerGraph() override;

  void OnStatusText(CString text) override;
  void OnPositionChanged(LONGLONG) override {}
  HWND GetVideoOwnerWindow() override;
  void GetVideoBox(int* x, int* y, int* width, int* height) override;
  void StopPositionTimer() override {}
  void StartPositionTimer() override {}
  void GetViewClientRect(RECT* rect) override;
  void StoreVideoRect(int left, int top, int right, int bottom) override;
  HWND GetMessageDrainWindow() override { return GetVideoOwnerWindow(); }

  // Centres the fitted picture in a video area of the given size, scaled
  // down to fit when the area became smaller than the picture.
  void PlaceVideo(int areaWidth, int areaHeight);

  int m_pictureWidth = 0, m_pictureHeight = 0;  // the picture's size as fitted when the graph was built

private:
  CPlayerWindow& m_page;
};

class CPlayerWindow : public CDialog {
public:
  CPlayerWindow();
  ~CPlayerWindow() override;

  // Builds the media's graph and hands it to the controller; a failure shows
  // as the status text and leaves the page without a graph.
  void OpenMedia(const std::string& path);
  // Ends playback and lets go of the graph.
  void CloseMedia();
  void OnToolCommand(UINT command);
  // Places the controls for a page of w x h.
  void Layout(int w, int h);

  CPlaybackController* m_pController = nullptr;
  CSliderCtrl m_slider;
  CToolBarCtrl m_toolBar;
  CBitmap m_glyphs;  // the toolbar's pictures
  std::unique_ptr<CPlayerGraph> m_graph;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  afx_msg LRESULT OnPlaybackText(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnPlaybackPosition(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnPlaybackState(WPARAM wParam, LPARAM lParam);
  afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  afx_msg void OnSliderReleased(NMHDR* header, LRESULT* result);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnDestroy();
  afx_msg void OnToolbarClick(NMHDR* header, LRESULT* result);
  void CreateToolBar();

  DECLARE_MESSAGE_MAP()
};

// A page that only keeps its control 1054 stretched over its whole area.
class CStretchedFramePage : public CDialog {
public:
  explicit CStretchedFramePage(UINT templateId) : CDialog(templateId) {}

protected:
  void OnOK() override {}
  void OnCancel() override {}
  afx_msg void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()
};
