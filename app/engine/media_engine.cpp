/*
 * Holds what a job needs from the engine: a guarded pair of job and abort flag through which
 * another thread can ask it to stop, and the step that completes a job record. SetRunningJob
 * publishes the pair under the lock, CancelRunningJob writes the flag under that same lock, and
 * CompleteJobRequest points the record at the engine's own option records, so the engine must
 * outlive the job.
 */
#include "media_engine.h"

CMediaEngine::CMediaEngine() {
  // COM is initialised per thread, so this covers only the thread that constructs the engine.
  CoInitialize(nullptr);
}

CMediaEngine::~CMediaEngine() {
  tag_MpegAudioSettings& a = m_mpegAudioSettings;
  // Passing null frees the string and clears the field.
  for (BSTR* s : {&a.bstrDeEmphasis, &a.bstrSampleRate, &a.bstrChannelMode}) ReplaceOwnedString(*s, nullptr);
  tag_MpegVideoSettings& v = m_mpegVideoSettings;
  for (BSTR* s : {&v.bstrProfile, &v.bstrFrameRate, &v.bstrGopPattern, &v.bstrPrecision, &v.bstrQuantMatrix,
                  &v.bstrReference})
    ReplaceOwnedString(*s, nullptr);
}

void CMediaEngine::CancelRunningJob() {
  std::lock_guard<std::mutex> hold(m_runningJobLock);
  if (m_pRunningJob && m_pRunningAbort) m_pRunningAbort->store(1);
}

void CMediaEngine::SetRunningJob(CConversionJob* job, std::atomic<LONG>* abortFlag) {
  std::lock_guard<std::mutex> hold(m_runningJobLock);
  m_pRunningJob = job;
  // Without a job the flag is dropped too, so the pair is never half set.
  m_pRunningAbort = job ? abortFlag : nullptr;
}

void CMediaEngine::ClearRunningJob() {
  SetRunningJob(nullptr, nullptr);
}

CConversionJob* CMediaEngine::GetRunningJob() {
  std::lock_guard<std::mutex> hold(m_runningJobLock);
  return m_pRunningJob;
}

void CMediaEngine::CompleteJobRequest(tag_JobRequest& job, BOOL conversion) {
  job.nJpegQuality = m_nJpegQuality;
  job.pResize = &m_resizeSettings;
  job.pColour = &m_colourSettings;
  job.pPcmFormat = &m_pcmFormatSettings;
  job.pMpegAudio = &m_mpegAudioSettings;
  job.pMpegVideo = &m_mpegVideoSettings;
  job.pImage = &m_imageSettings;
  job.llSourceFrameDuration = m_llSourceFrameDuration;
  if (!conversion) return;
  // Set before the lookup below, which goes by this name.
  if (job.nOutputKind == OUTPUT_MP3) job.strAudioCodec = "MPEG Layer-3";
  // The compressor's chosen format, else its default; with no compressor of
  // that name (as for "No compressed (PCM)") there is none.
  tag_CompressorEntry* entry = FindAudioCompressor(job.strAudioCodec);
  job.pAudioFormat = entry ? (entry->pChosenFormat ? entry->pChosenFormat : GetDefaultAudioFormat(entry)) : nullptr;
}
