// The options of the images a job writes: size, crop, image source and, for
// JPEG, the quality.
#pragma once

#include <dshow/dshow.h>
#include <mfc/mfc.h>

class CImageGeneralPage : public CDialog {
public:
  CImageGeneralPage();
  ~CImageGeneralPage() override;

  CString m_strSourcePath;     // media file whose frame size is probed
  int m_bRadiosEnabled = 0; // copied from the dialog
  int m_bFromSource = 0;    // `ImaFromSource`
  int m_nWidth = 0;         // `ImaWidth`, 0 .. 30000
  int m_nHeight = 0;        // `ImaHeight`, 0 .. 30000
  int m_bUseResize = 0;     // `ImaEnabled`
  int m_bUseCrop = 0;       // `ImUseCrop`
  int m_nCropLeft = 0;      // `ImCropLeft` .. `ImCropBottom`, right and bottom exclusive
  int m_nCropTop = 0;
  int m_nCropRight = 0;
  int m_nCropBottom = 0;

  // The frame size of the first video stream of a MediaDet that holds a
  // file; a stream that cannot be selected or typed raises tag_ErrorDesk.
  static HRESULT GetVideoSize(IMediaDet* det, LONG* width, LONG* height);

  void SetSize(int width, int height);

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnSizeMenu();
  afx_msg void OnPreset(UINT id);
  afx_msg void OnUseResize();
  afx_msg void OnFromSource();
  afx_msg void OnFromDestination();
  afx_msg void OnSelectCrop();
  afx_msg void OnUseCrop();
  void UpdateResizeControls();
  DECLARE_MESSAGE_MAP()
};

class CJpegQualityPage : public CDialog {
public:
  CJpegQualityPage();
  ~CJpegQualityPage() override;

  int m_nQuality = 0;       // 0 .. 100
  CSliderCtrl m_slider;     // 1017
  CString m_strQuality;     // 1016

  BOOL Save(BOOL save);

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnSliderDraw(NMHDR* nm, LRESULT* result);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()
};

class CImageSettingsDialog : public CDialog {
public:
  CImageSettingsDialog();
  ~CImageSettingsDialog() override;

  CTabCtrl m_tab;               // 1055
  int m_nSelectedTab = 0;
  int m_bRadiosEnabled = 0;     // 1: the image source may be chosen
  CString m_strFormatName;         // "JPEG" (exactly) adds the quality tab
  CImageGeneralPage m_generalPage;
  CJpegQualityPage m_qualityPage;

  void ShowPage(int page);

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnTabChange(NMHDR* nm, LRESULT* result);
  bool IsJpeg() const;
  DECLARE_MESSAGE_MAP()
};
