// The progress dialogs as the command-line job runs them: modally, without a
// parent; success only when the job ran to its end without failure or stop.
#include "job_dialogs.h"

#include "progress_dialogs.h"

namespace {

template <typename Dialog>
BOOL RunDialogJob(const tag_JobRequest& job, CMediaEngine& engine) {
  Dialog dialog;
  dialog.m_pJob = const_cast<tag_JobRequest*>(&job);
  dialog.m_pEngine = &engine;
  dialog.m_bEndOnWorkerFailure = TRUE;
  if (dialog.DoModal() == -1) return FALSE;
  return !dialog.m_bFailed && !dialog.WasStopped();
}

}  // namespace

BOOL RunStatusDialogJob(const tag_JobRequest& job, CMediaEngine& engine) {
  return RunDialogJob<CStatusDialog>(job, engine);
}

BOOL RunImageProgressDialogJob(const tag_JobRequest& job, CMediaEngine& engine) {
  return RunDialogJob<CImageProgressDialog>(job, engine);
}
