// "Preview mode": four tabs of playback options for the grid editor's player.
// The pages have no behaviour of their own and nothing is read from them.
#pragma once

#include "preview_mode_resource.h"

#include <mfc/mfc.h>

class CPreviewModeDialog : public CDialog {
public:
  explicit CPreviewModeDialog(CWnd* parent = nullptr);
  ~CPreviewModeDialog() override;

  static constexpr int kPageCount = 4;
  CTabCtrl m_tabs;
  CDialog m_pages[kPageCount];

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void ShowPage(int index);
  afx_msg void OnTabChange(NMHDR* header, LRESULT* result);

  DECLARE_MESSAGE_MAP()
};
