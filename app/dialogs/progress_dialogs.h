// The modal progress dialogs of the jobs. Each runs its job on a worker thread
// that reports by the progress messages; WM_JOB_FINISHED ends the dialog, and
// DoModal returns only once the worker has ended.
#pragma once

#include "format_base.h"
#include "job_records.h"

#include <mfc/mfc.h>
#include <win32/threads.h>

#include <atomic>
#include <functional>

class CMediaEngine;

// What a worker runs; by default the engine's job routine.
using JobRoutine = std::function<void(CMediaEngine& engine, tag_JobRequest& job, HWND progress)>;

// The message for a failure that reached a worker: the text alone for E_FAIL,
// otherwise the text, the system's text of the code and the code.
std::string MakeJobFailureMessage(const tag_ErrorDesk& error);

class CJobDialogBase : public CDialog {
public:
  CJobDialogBase(UINT templateId) : CDialog(templateId) {}
  ~CJobDialogBase() override;

  INT_PTR DoModal() override;

  tag_JobRequest* m_pJob = nullptr;
  CMediaEngine* m_pEngine = nullptr;
  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
  std::atomic<int> m_bFailed{0};
  // The dialog also ends when the worker has reported a failure the job did
  // not end the dialog for (a command-line run has no one to press Close).
  BOOL m_bEndOnWorkerFailure = FALSE;
  JobRoutine m_jobRoutine;  // empty: the engine's routine

  // Whether the job asked to be stopped.
  virtual BOOL WasStopped() const = 0;

  afx_msg LRESULT OnWorkerDone(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnWorkerFailed(WPARAM wParam, LPARAM lParam);

protected:
  BOOL StartWorker(LPTHREAD_START_ROUTINE proc);
  // The worker's common body; `hand` shows a tag_ErrorDesk with the hand icon.
  static void RunWorker(CJobDialogBase* dialog, BOOL conversion, UINT errorIcon);
  void CompactToLabel(int labelId, CString& text, const char* path);
  DECLARE_MESSAGE_MAP()

private:
  tag_JobRequest m_workerJob;  // the worker's own copy of *m_pJob
};

class CStatusDialog : public CJobDialogBase, public CFormatBase {
public:
  CStatusDialog();

  CProgressCtrl m_clipBar;   // 1008
  CProgressCtrl m_totalBar;  // 1007
  CString m_strMediaLength;  // 1020
  CString m_strClipNumber;   // 1018
  CString m_strOutputPath;   // 1019
  CString m_strClipLength;   // 1022
  CString m_strPosition;     // 1021
  CString m_strWritten;      // 1023
  CString m_strClipStart;    // 1024
  CString m_strClipStop;     // 1025
  CString m_strCreating;     // 1026
  CString m_strWrittenAudio; // 1028
  CString m_strWrittenVideo; // 1027
  CString m_strNote;         // 1063
  int m_bClosing = 0;
  int m_nTotalClips = 0;
  LONGLONG m_llClipSteps = 0;
  double m_dClipLengthSeconds = 0.0;

  BOOL WasStopped() const override { return m_bClosing; }
  static DWORD ConversionThreadProc(LPVOID param);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  afx_msg LRESULT OnProgressRange(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnProgressReset(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnProgressPos(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnProgressText(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};

class CImageProgressDialog : public CJobDialogBase {
public:
  CImageProgressDialog();

  CProgressCtrl m_bar;         // 1007
  CString m_strCurrentFile;    // 1041
  CString m_strStatus;         // 1042
  int m_bStopping = 0;
  int m_nTotalImages = 0;

  BOOL WasStopped() const override { return m_bStopping; }
  static DWORD ImageThreadProc(LPVOID param);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  afx_msg LRESULT OnProgressRange(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnProgressReset(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnProgressPos(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnProgressText(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnCloseMessage(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()
};
