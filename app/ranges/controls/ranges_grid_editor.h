// A second editor of ranges: one range a row of a grid, stored in .rg files,
// beside a player page on the first tab.
#pragma once

#include "controls_resource.h"
#include "format_base.h"
#include "playback_controller.h"
#ifdef SELVANE_HAVE_TOOLBAR
#include "player_window.h"
#endif
#include "ranges_text.h"

#include <mfc/flexgrid.h>
#include <mfc/mfc.h>

#include <functional>
#include <string>

// Commands of the editor's toolbar (NM_CLICK with the button's id).
constexpr UINT kGridEditRow = 1010;
constexpr UINT kGridAddRow = 1011;
constexpr UINT kGridDeleteRow = 1012;
constexpr UINT kGridSave = 1013;
constexpr UINT kGridOpen = 1014;
constexpr UINT kGridDeleteAll = 1018;
constexpr UINT kGridSaveAs = 1019;

class CRangesGridEditor : public CDialog, public CFormatBase {
public:
  explicit CRangesGridEditor(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;

  void OpenRangesFile(std::string path);
  void SaveRangesFile(BOOL saveAs);
  void BuildText();
  void UpdateTitle();
  void EditRow();
  void AddRow();
  void DeleteRow(long row);
  void DeleteAll();
  // A toolbar button's command.
  void OnToolCommand(UINT command);
  std::vector<tag_RangeRow> Rows();

  CMSFlexGrid m_grid;
  long m_nRowCount = 1;
  std::string m_rangesText;
  std::string m_rangesPath;
  BOOL m_bModified = FALSE;
  std::string m_mediaPath;
  std::string m_rangesMediaPath;  // the media the open ranges belong to
  int m_nSelectedTab = 0;
  CTabCtrl m_tabs;
#ifdef SELVANE_HAVE_TOOLBAR
  CToolBarCtrl m_toolBar;
#endif
  CWnd* m_pPlayerPage = nullptr;  // the first tab's page; the control below it by default
  CWnd* m_pKeptChild = nullptr;   // placed at a fixed spot when the editor is sized
  CPlaybackController m_controller;  // plays the media on the player page
  // How the player page seeks and ends: through the controller.
  std::function<void(double seconds)> m_seekPlayer;
  std::function<void()> m_endPlayback;
#ifdef SELVANE_HAVE_TOOLBAR
  // Declared after the controller: the page ends the controller's worker
  // before the graph it drives goes.
  CPlayerWindow m_playerWindow;
#endif

  // The media the ranges are for; the player page plays it.
  void SetMedia(const std::string& path);

protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg LRESULT OnSetBegin(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetEnd(WPARAM wParam, LPARAM lParam);
  afx_msg void OnGridDoubleClick();
  afx_msg void OnTabChange(NMHDR* header, LRESULT* result);
  afx_msg void OnClose();
  afx_msg void OnSize(UINT type, int cx, int cy);
#ifdef SELVANE_HAVE_TOOLBAR
  afx_msg void OnToolbarClick(NMHDR* header, LRESULT* result);
#endif

  bool WriteRanges(const std::string& path);
  bool RangesBelongToMedia() const;

  DECLARE_MESSAGE_MAP()
};
