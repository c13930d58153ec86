// Two dialog classes whose handlers exist without any template or caller: a
// dialog that picks two folders and follows an image job, and a page whose
// check box enables two of its controls.
#pragma once

#include <mfc/mfc.h>

#include <atomic>

// Control ids of the image-job dialog.
constexpr UINT IDC_IMAGEJOB_FIRST_FOLDER = 1000;
constexpr UINT IDC_IMAGEJOB_BROWSE_FIRST = 1001;
constexpr UINT IDC_IMAGEJOB_SECOND_FOLDER = 1002;
constexpr UINT IDC_IMAGEJOB_BROWSE_SECOND = 1003;
constexpr UINT IDC_IMAGEJOB_PROGRESS = 1004;
constexpr UINT IDC_IMAGEJOB_OPTION = 1005;
constexpr UINT IDC_IMAGEJOB_PROGRESS_TEXT = 1006;
constexpr UINT IDC_IMAGEJOB_RUN = 1007;
constexpr UINT IDC_IMAGEJOB_CHECK = 1011;
// Controls of the page.
constexpr UINT IDC_OPTIONPAGE_FIRST = 1000;
constexpr UINT IDC_OPTIONPAGE_SECOND = 1001;
constexpr UINT IDC_OPTIONPAGE_CHECK = 1011;

class CFolderImageJobDialog : public CDialog {
public:
  explicit CFolderImageJobDialog(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

  CString m_firstFolder;
  CString m_secondFolder;
  int m_bOption = 0;
  CProgressCtrl m_progress;
  int m_nImageTotal = 0;
  CString m_progressText;
  BOOL m_bRunning = FALSE;
  BOOL m_bStopRequested = FALSE;
  std::atomic<LONG>* m_pJobAbortFlag = nullptr;  // the running job's abort flag
  CButton m_runButton;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void OnBrowseFirst();
  afx_msg void OnBrowseSecond();
  afx_msg void OnOptionClicked();
  afx_msg void OnClose();
  afx_msg LRESULT OnJobSetRange(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnJobResetPos(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnJobSetPos(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnJobSetField(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnJobFinished(WPARAM wParam, LPARAM lParam);

  void BrowseInto(CString& folder);

  DECLARE_MESSAGE_MAP()
};

class COptionEnablePage : public CDialog {
public:
  explicit COptionEnablePage(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
  int m_bOption = 0;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void OnOptionClicked();

  DECLARE_MESSAGE_MAP()
};
