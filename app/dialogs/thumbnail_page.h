// The main dialog's child page for the image kinds: frames of the source
// file, or the first frame of every (matching) media file of a folder.
#pragma once

#include <mfc/mfc.h>

class CMediaEngine;

class CThumbnailPage : public CDialog {
public:
  CThumbnailPage();
  ~CThumbnailPage() override;

  void Save();
  afx_msg void UpdateControls();

  int m_nImageSource = 0;    // `ThumbnailSrcType`, radio group 1034: 0 source file, 1 folder
  int m_bUseFilter = 0;      // `UseFilter`, 1011
  CString m_strFilter;       // `ImgFilter`, combo 1005
  CString m_strFolder;       // `ImgSourcFolder`, edit 1000
  CMediaEngine* m_pEngine = nullptr;
  int m_nImageKind = 0;      // output kind 3 to 7

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  afx_msg void OnBrowseFolder();
  afx_msg void OnAdvanced();

  DECLARE_MESSAGE_MAP()
};
