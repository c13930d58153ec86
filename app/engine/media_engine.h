// The object through which the dialogs and the command-line job reach the
// media side: option records, what was probed of the source, and the handles
// by which a running job is cancelled.
#pragma once

#include "format_base.h"
#include "job_records.h"
#include "option_records.h"

#include <atomic>
#include <mutex>

class CConversionJob;

class CMediaEngine : public CFormatBase {
public:
  CMediaEngine();
  ~CMediaEngine() override;
  CMediaEngine(const CMediaEngine&) = delete;
  CMediaEngine& operator=(const CMediaEngine&) = delete;

  // UI thread: asks the running job, if any, to stop. Never waits.
  void CancelRunningJob();

  // Worker thread: the job is published just before it runs, with the abort
  // flag its loops poll, and withdrawn before it is deleted. Withdrawing waits
  // for a cancel that is writing the flag, so no cancel touches a deleted job.
  void SetRunningJob(CConversionJob* job, std::atomic<LONG>* abortFlag);
  void ClearRunningJob();
  CConversionJob* GetRunningJob();

  // The engine's part of a job record, on the worker's copy: the quality, the
  // option-record pointers, the probed frame duration, and for MP3 output the
  // audio codec name.
  void CompleteJobRequest(tag_JobRequest& job, BOOL conversion);

  // The job routines, run on a progress dialog's worker thread with its copy
  // of the record; progress goes to `progress` by SendMessage, failures leave
  // as tag_ErrorDesk.
  void RunConversionJob(tag_JobRequest& job, HWND progress);
  void RunImageJob(tag_JobRequest& job, HWND progress);

  LONGLONG m_llSourceFrameDuration = 0;  // probed AvgTimePerFrame; 0 without video
  LONG m_nAudioFormatIndex = 0;          // `AudioPos`
  std::atomic<LONG> m_nStop{0};          // set by a progress dialog's Close
  // The compressor and image-encoder lists and the codec catalogue join here
  // with the catalogues.
  tag_ImageSettings m_imageSettings;
  tag_ResizeSettings m_resizeSettings;
  LONG m_nAudioPreload = 0;              // `Preload`, stored and saved only
  LONG m_nInterleavePeriod = 0;          // `InterLeave`, stored and saved only
  LONG m_bInterleave = 0;                // `EnableInterLeave`, stored and saved only
  LONG m_nJpegQuality = 0;               // `Quality`
  tag_MpegAudioSettings m_mpegAudioSettings;
  tag_MpegVideoSettings m_mpegVideoSettings;
  tag_ColourSettings m_colourSettings;
  tag_PcmFormatSettings m_pcmFormatSettings;
  LONG m_nSourceSampleRate = 0;
  LONG m_nSourceChannels = 0;
  LONG m_nSourceBytesPerSample = 0;
  BOOL m_bSourceHasAudio = FALSE;
  BOOL m_bSourceHasVideo = FALSE;

private:
  std::mutex m_runningJobLock;
  CConversionJob* m_pRunningJob = nullptr;
  std::atomic<LONG>* m_pRunningAbort = nullptr;
};
