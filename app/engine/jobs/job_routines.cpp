// The engine's job routines, as the progress dialogs' workers call them.
#include "folder_image_job.h"
#include "media_engine.h"
#include "progress_protocol.h"

#include <mfc/winuser.h>

namespace {

// Until the conversion job is built on the graph builder, conversions and the
// source road of the image job end at once with this failure.
[[noreturn]] void ThrowNotAvailable(HWND progress) {
  SendMessage(progress, WM_JOB_FINISHED, 0, 0);
  throw new tag_ErrorDesk(E_NOTIMPL, "Conversion from a source file is not available in this build");
}

}  // namespace

void CMediaEngine::RunImageJob(tag_JobRequest& job, HWND progress) {
  if (job.nImageSource == 1) {
    RunFolderImageJob(*this, job, progress);
    return;
  }
  CompleteJobRequest(job, FALSE);
  ThrowNotAvailable(progress);
}

void CMediaEngine::RunConversionJob(tag_JobRequest& job, HWND progress) {
  CompleteJobRequest(job, TRUE);
  ThrowNotAvailable(progress);
}
