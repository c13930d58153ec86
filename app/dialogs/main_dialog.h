// The window of the interactive mode: source, destination, output kind, split
// and range options, the two child pages, and "Run".
#pragma once

#include "media_engine.h"
#include "output_page.h"
#include "thumbnail_page.h"

#include <mfc/mfc.h>

class CSettingsBinding;
class CSettingsProfile;
struct tag_JobRequest;

class CMainDialog : public CDialog {
public:
  explicit CMainDialog(CWnd* parent = nullptr);
  ~CMainDialog() override;

  // The 64 settings: read into the dialog, its pages and its engine before
  // DoModal, written back from the same places after it.
  void LoadSettings(CSettingsProfile& profile, const std::string& uploadDefault);
  void SaveSettings(CSettingsProfile& profile);

  CString m_strZoneFile;        // `ZoneFile`
  CString m_strZoneMediaFile;   // `ZoneMediaFile`, held only
  CMediaEngine m_engine;
  CButton m_btnRanges;          // 1019
  CButton m_btnRun;             // 1
  CString m_strSource;          // `Source`, 1000
  CString m_strDestination;     // `Upload`, 1002
  int m_bSplit = 0;             // `IsSplit`, 1061
  int m_bCustomRanges = 0;      // `Point`, 1024
  int m_bExactly = 0;           // `Exactly`, 1046
  UINT m_nLength = 0;           // `Interval`, 1007
  int m_nLengthUnit = 0;        // `TimeFormat`, 1008
  int m_nOutputKind = -1;       // `OutputExtension`, 1006
  int m_nMpegCodec = -1;        // `mpeg_Codec`, held only
  HICON m_hIcon = nullptr;
  CString m_strSourceAtFocus;
  CString m_strRanges;          // the ranges text last read from the ranges file
  int m_nAvgTimePerFrame = 0;   // `AvgTimePerFrame`, held only
  CThumbnailPage m_thumbnailPage;
  COutputPage m_outputPage;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;      // "Run"
  void OnCancel() override;  // "Close", Escape and the close box: saves and ends with IDOK

  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnBrowseSource();
  afx_msg void OnBrowseDestination();
  afx_msg void OnUseCustomRanges();
  afx_msg void OnRanges();
  afx_msg void OnSourceSetFocus();
  afx_msg void OnSourceKillFocus();
  afx_msg void UpdateSplitControls();
  afx_msg void OnOutputTypeChange();
  afx_msg void OnLengthUnitChange();

  void ReloadSource();
  void UpdateOutputPage();
  void RunJob();
  BOOL BuildConversionJob(tag_JobRequest& job);
  BOOL BuildImageJob(tag_JobRequest& job);
  BOOL ConfirmFolder(const CString& folder);
  BOOL CreateFolderPath(const CString& folder);

  // The job record is handed to the progress dialogs through these; tests
  // replace them to see the record a run would start.
  virtual void RunStatusDialog(tag_JobRequest& job);
  virtual void RunImageProgressDialog(tag_JobRequest& job);

private:
  void BindSettings(CSettingsBinding& binding, struct tag_MainSettingTexts& texts);
  void FillCommonJobFields(tag_JobRequest& job);
  DECLARE_MESSAGE_MAP()
};
