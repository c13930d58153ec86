// How the video of a conversion is resized, cropped and colour-converted.
#pragma once

#include <mfc/mfc.h>

class CResizePage : public CDialog {
public:
  CResizePage();
  ~CResizePage() override;

  // The first member: the colour page's radios share its setters.
  int m_nMode = 0;          // `State`
  CString m_strWidth;       // 1000
  CString m_strHeight;      // 1001
  int m_bUseResize = 0;        // 1011
  int m_bUseCrop = 0;       // 1024
  CString m_strSourcePath;
  int m_nCropLeft = 0;
  int m_nCropTop = 0;
  int m_nCropRight = 0;
  int m_nCropBottom = 0;

  afx_msg void SetMode0();
  afx_msg void SetMode1();
  afx_msg void SetMode2();
  afx_msg void SetMode3();
  void SetSizeText(int width, int height);
  void OnOK() override;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnSizeMenu();
  afx_msg void OnSizeCommand(UINT id);
  afx_msg void OnUseResize();
  afx_msg void OnSelectCrop();
  afx_msg void OnUseCrop();
  DECLARE_MESSAGE_MAP()
};

class CColorDepthPage : public CDialog {
public:
  CColorDepthPage();
  ~CColorDepthPage() override;

  int m_nInputDepth = 0;    // `InputDepth`: 0 RGB32, 1 RGB24, 2, 3, 4 RGB8
  int m_nOutputDepth = 0;   // `OutputDepth`, carried

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnDepth(UINT id);
  DECLARE_MESSAGE_MAP()
};

class CVideoAdvancedDialog : public CDialog {
public:
  // The parent (the main dialog) holds the source path in its control 1000.
  explicit CVideoAdvancedDialog(CWnd* parent = nullptr);
  ~CVideoAdvancedDialog() override;

  CTabCtrl m_tab;               // 1055
  int m_nCurrentTab = 0;
  CColorDepthPage m_colourPage;
  CResizePage m_resizePage;
  // Seeded by the caller and read back after IDOK.
  CString m_strWidth;
  CString m_strHeight;
  int m_bResize = 0;            // `Resize`
  int m_nResizeMode = 0;        // `State`
  int m_nInputDepth = 0;        // `InputDepth`
  int m_nOutputDepth = 0;       // `OutputDepth`
  int m_nCropLeft = 0;          // `VCropLeft` .. `VCropBottom`
  int m_nCropTop = 0;
  int m_nCropRight = 0;
  int m_nCropBottom = 0;
  int m_bUseCrop = 0;           // `VUseCrop`

  void ShowPage(int page);

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnTabChange(NMHDR* nm, LRESULT* result);
  DECLARE_MESSAGE_MAP()
};
