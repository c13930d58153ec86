#include "media_engine.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
// Stands in for a running job: what the engine may touch is its abort flag.
struct FakeJob {
  std::atomic<LONG> abort{0};
  LONG payload[64] = {};
};
}  // namespace

TEST(MediaEngine, CancelWithoutAJobChangesNothing) {
  CMediaEngine engine;
  engine.CancelRunningJob();
  EXPECT_EQ(engine.GetRunningJob(), nullptr);
  EXPECT_EQ(engine.m_nStop.load(), 0);
}

TEST(MediaEngine, CancelSetsTheRunningJobsAbortFlag) {
  CMediaEngine engine;
  FakeJob job;
  engine.SetRunningJob(reinterpret_cast<CConversionJob*>(&job), &job.abort);
  engine.CancelRunningJob();
  EXPECT_EQ(job.abort.load(), 1);
  engine.ClearRunningJob();
  job.abort = 0;
  engine.CancelRunningJob();
  EXPECT_EQ(job.abort.load(), 0);
}

TEST(MediaEngine, CancelNeverTouchesAJobTheWorkerHasDeleted) {
  // The worker publishes, withdraws and deletes jobs as fast as it can while
  // the UI thread cancels; under the sanitizers a write into a deleted job fails.
  CMediaEngine engine;
  std::atomic<bool> done{false};
  std::thread ui([&] {
    while (!done) engine.CancelRunningJob();
  });
  int cancelled = 0;
  for (int i = 0; i < 20000; ++i) {
    auto* job = new FakeJob;
    engine.SetRunningJob(reinterpret_cast<CConversionJob*>(job), &job->abort);
    std::this_thread::yield();
    engine.ClearRunningJob();
    cancelled += job->abort.load();
    delete job;
  }
  done = true;
  ui.join();
  EXPECT_GE(cancelled, 0);
}

TEST(MediaEngine, CompletionPointsIntoTheEngineAndNamesMp3Audio) {
  CMediaEngine engine;
  engine.m_nJpegQuality = 42;
  engine.m_llSourceFrameDuration = 333667;
  tag_JobRequest job;
  job.nOutputKind = OUTPUT_MP3;
  job.strAudioCodec = "No compressed (PCM)";
  tag_JobRequest copy;
  copy.CopyFrom(job);
  engine.CompleteJobRequest(copy, TRUE);
  EXPECT_EQ(copy.strAudioCodec, "MPEG Layer-3");
  EXPECT_EQ(job.strAudioCodec, "No compressed (PCM)");  // the filler's record stays as it was
  EXPECT_EQ(copy.nJpegQuality, 42);
  EXPECT_EQ(copy.llSourceFrameDuration, 333667);
  EXPECT_EQ(copy.pResize, &engine.m_resizeSettings);
  EXPECT_EQ(copy.pColour, &engine.m_colourSettings);
  EXPECT_EQ(copy.pPcmFormat, &engine.m_pcmFormatSettings);
  EXPECT_EQ(copy.pMpegAudio, &engine.m_mpegAudioSettings);
  EXPECT_EQ(copy.pMpegVideo, &engine.m_mpegVideoSettings);
  EXPECT_EQ(copy.pImage, &engine.m_imageSettings);

  tag_JobRequest wav;
  wav.nOutputKind = OUTPUT_WAV;
  wav.strAudioCodec = "No compressed (PCM)";
  engine.CompleteJobRequest(wav, TRUE);
  EXPECT_EQ(wav.strAudioCodec, "No compressed (PCM)");
  EXPECT_EQ(wav.pAudioFormat, nullptr);
}
