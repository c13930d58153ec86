// The engine's job routines, as the progress dialogs' workers call them.
#include "folder_image_job.h"
#include "media_engine.h"
#include "progress_protocol.h"

#include <com/com.h>
#include <mfc/winuser.h>

#if SELVANE_HAVE_CONVERSION_JOB
#include "conversion_job.h"

namespace {

// Runs one job object on the calling thread. The job, which owns the graph,
// is destroyed before COM is released for the thread.
template <typename Run>
void RunJob(CMediaEngine& engine, tag_JobRequest& job, HWND progress, Run run) {
  CoInitialize(nullptr);
  auto* conversion = new CConversionJob(progress, &job);
  engine.SetRunningJob(conversion, &conversion->m_abortFlag);
  HRESULT hr = S_OK;
  std::string message;
  try {
    run(*conversion);
    hr = conversion->m_hrResult;
    message = conversion->m_strMessage;
  } catch (...) {
    engine.ClearRunningJob();
    delete conversion;
    CoUninitialize();
    throw;
  }
  engine.ClearRunningJob();
  delete conversion;
  CoUninitialize();
  if (FAILED(hr)) throw new tag_ErrorDesk(hr, message);
}

}  // namespace

void CMediaEngine::RunImageJob(tag_JobRequest& job, HWND progress) {
  if (job.nImageSource == 1) {
    RunFolderImageJob(*this, job, progress);
    return;
  }
  CompleteJobRequest(job, FALSE);
  RunJob(*this, job, progress, [](CConversionJob& j) { j.RunImageExtraction(); });
}

void CMediaEngine::RunConversionJob(tag_JobRequest& job, HWND progress) {
  CompleteJobRequest(job, TRUE);
  RunJob(*this, job, progress, [](CConversionJob& j) { j.RunConversion(); });
}

#else

namespace {

// Without the graph builder, conversions and the source road of the image
// job end at once with this failure.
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

#endif
