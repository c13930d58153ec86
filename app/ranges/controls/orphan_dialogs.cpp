/*
 * Lets the user pick two folders and shows the progress of an image job, and in a second dialog
 * enables two controls from a check box. The job reports through WM_JOB_ messages, which become
 * changes to the bar, the text and the button; in the other direction the dialog can only raise
 * the job's abort flag. Both dialogs rely on UpdateData: TRUE pulls the controls into the members
 * before they are read, FALSE shows changed members.
 */
#include "orphan_dialogs.h"

#include "file_utility.h"
#include "progress_protocol.h"

namespace {
constexpr UINT kImageCreatedOfString = 100;  // "Image created %d of %d"
constexpr UINT kRunString = 122;             // "Run"
}  // namespace

BEGIN_MESSAGE_MAP(CFolderImageJobDialog, CDialog)
  ON_BN_CLICKED(IDC_IMAGEJOB_BROWSE_FIRST, OnBrowseFirst)
  ON_BN_CLICKED(IDC_IMAGEJOB_BROWSE_SECOND, OnBrowseSecond)
  ON_BN_CLICKED(IDC_IMAGEJOB_CHECK, OnOptionClicked)
  ON_WM_CLOSE()
  ON_MESSAGE(WM_JOB_SETRANGE, OnJobSetRange)
  ON_MESSAGE(WM_JOB_RESETPOS, OnJobResetPos)
  ON_MESSAGE(WM_JOB_SETPOS, OnJobSetPos)
  ON_MESSAGE(WM_JOB_SETFIELD, OnJobSetField)
  ON_MESSAGE(WM_JOB_FINISHED, OnJobFinished)
END_MESSAGE_MAP()

void CFolderImageJobDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_IMAGEJOB_FIRST_FOLDER, m_firstFolder);
  DDX_Text(dx, IDC_IMAGEJOB_SECOND_FOLDER, m_secondFolder);
  DDX_Check(dx, IDC_IMAGEJOB_CHECK, m_bOption);
  DDX_Control(dx, IDC_IMAGEJOB_PROGRESS, m_progress);
  DDX_Text(dx, IDC_IMAGEJOB_PROGRESS_TEXT, m_progressText);
  DDX_Control(dx, IDC_IMAGEJOB_RUN, m_runButton);
}

void CFolderImageJobDialog::BrowseInto(CString& folder) {
  // Pulling the controls first keeps what was typed into either folder box, because the
  // UpdateData(FALSE) at the end rewrites both. An empty result leaves the folder as it was.
  UpdateData(TRUE);
  std::string chosen = folder.GetString();
  CFileUtility().BrowseForFolder(chosen);
  if (!chosen.empty()) folder = chosen.c_str();
  UpdateData(FALSE);
}

void CFolderImageJobDialog::OnBrowseFirst() { BrowseInto(m_firstFolder); }
void CFolderImageJobDialog::OnBrowseSecond() { BrowseInto(m_secondFolder); }

void CFolderImageJobDialog::OnOptionClicked() {
  UpdateData(TRUE);
  if (CWnd* option = GetDlgItem(IDC_IMAGEJOB_OPTION)) option->EnableWindow(m_bOption ? TRUE : FALSE);
}

void CFolderImageJobDialog::OnClose() {
  // Closing asks the job to stop; the window stays until the job has finished.
  if (m_bStopRequested) return;
  m_bStopRequested = TRUE;
  if (m_pJobAbortFlag) *m_pJobAbortFlag = 1;
}

LRESULT CFolderImageJobDialog::OnJobSetRange(WPARAM wParam, LPARAM lParam) {
  if (wParam != JOB_FIELD_IMAGES) return 0;
  m_progress.SetRange(0, static_cast<short>(LOWORD(lParam)));
  m_progress.SetPos(0);
  // Kept because OnJobSetPos receives only the current number and needs the total for its text.
  m_nImageTotal = static_cast<int>(lParam);
  return 0;
}

LRESULT CFolderImageJobDialog::OnJobResetPos(WPARAM, LPARAM) { return 0; }

LRESULT CFolderImageJobDialog::OnJobSetPos(WPARAM wParam, LPARAM lParam) {
  if (wParam == JOB_FIELD_IMAGES) {
    m_progress.SetPos(static_cast<int>(lParam));
    // With lParam 3 and a total of 12 the text becomes "Image created 3 of 12". It reaches the
    // screen through the UpdateData(FALSE) below, as m_progressText is only a member.
    m_progressText.Format(kImageCreatedOfString, static_cast<int>(lParam), m_nImageTotal);
  }
  UpdateData(FALSE);
  return 0;
}

LRESULT CFolderImageJobDialog::OnJobSetField(WPARAM, LPARAM) {
  UpdateData(FALSE);
  return 0;
}

LRESULT CFolderImageJobDialog::OnJobFinished(WPARAM, LPARAM) {
  m_bRunning = FALSE;
  CString run;
  run.LoadString(kRunString);
  m_runButton.SetWindowText(run);
  return 0;
}

BEGIN_MESSAGE_MAP(COptionEnablePage, CDialog)
  ON_BN_CLICKED(IDC_OPTIONPAGE_CHECK, OnOptionClicked)
END_MESSAGE_MAP()

void COptionEnablePage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Check(dx, IDC_OPTIONPAGE_CHECK, m_bOption);
}

void COptionEnablePage::OnOptionClicked() {
  UpdateData(TRUE);
  // The checks on GetDlgItem let the handler run with a template that lacks either control.
  for (UINT id : {IDC_OPTIONPAGE_FIRST, IDC_OPTIONPAGE_SECOND})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(m_bOption ? TRUE : FALSE);
}
