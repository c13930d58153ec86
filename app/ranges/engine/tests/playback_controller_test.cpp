// The playback controller on a real preview graph, reporting to a window.
#include "graph_test_fixture.h"
#include "playback_controller.h"

#include <filters/guids.h>
#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace mt = selvane::mfc::testing;
using namespace graphtest;

namespace {

// Records what the controller reports. Text and position come as pointers in wParam, so their
// values are copied before the handler returns; the state is the number itself.
class COwner : public CWnd {
public:
  std::vector<std::string> texts;
  std::vector<LONGLONG> steps;
  std::vector<int> states;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_PLAYBACK_TEXT: texts.push_back(reinterpret_cast<const char*>(wParam)); return 0;
      case WM_PLAYBACK_POSITION: steps.push_back(*reinterpret_cast<LONGLONG*>(wParam)); return 0;
      case WM_PLAYBACK_STATE: states.push_back(static_cast<int>(wParam)); return 0;
      default: return CWnd::WindowProc(message, wParam, lParam);
    }
  }
};

// Handles messages until the condition holds or ten seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // The owner window belongs to this thread, so reports from a worker thread reach WindowProc
    // while messages are handled here; a plain sleep would hold them up.
    AfxPumpMessages(10);
  }
  return true;
}

class PlaybackControllerTest : public ::testing::Test {
protected:
  void SetUp() override {
    mt::EnsureUi();
    ASSERT_TRUE(filters.ok);
    if (!ClassAvailable(CLSID_ResizerFilter)) GTEST_SKIP() << "filter libraries not built";
    ASSERT_TRUE(MakeMedia("-f lavfi -i testsrc=s=64x48:r=25:d=4 -c:v rawvideo -pix_fmt bgr24", dir.File("c.avi")));
    builder.Player(dir.File("c.avi"));
    builder.BuildPreviewGraph(0);
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    c.m_ownerWindow = owner.GetSafeHwnd();
    c.m_duration = 4.0;
    ASSERT_TRUE(SUCCEEDED(builder.m_pGraph.QueryInterface(&c.m_pSeeking)));
    ASSERT_TRUE(SUCCEEDED(builder.m_pGraph.QueryInterface(&c.m_pControl)));
    ASSERT_TRUE(SUCCEEDED(builder.m_pGraph.QueryInterface(&c.m_pEvents)));
  }
  void TearDown() override {
    // The controller quits while the window it reports to still exists. TearDown also runs after a
    // skip in SetUp, when no window was made, hence the handle test below.
    c.Quit();
    if (owner.GetSafeHwnd()) owner.DestroyWindow();
  }
  TempDir dir;
  CRegisteredFilters filters;
  CTestBuilder builder;
  COwner owner;
  CPlaybackController c;
};

TEST_F(PlaybackControllerTest, PlayPauseSeekAndQuitReportToTheOwner) {
  // 4 s are 40,000,000 units of 100 ns; spread over 10,000 steps that is 4000 units a step.
  EXPECT_EQ(c.UnitsPerStep(), 4000.0);
  c.Play();
  ASSERT_TRUE(PumpUntil([&] { return !owner.states.empty(); }));
  EXPECT_EQ(owner.states.back(), CPlaybackController::STATE_RUNNING);
  ASSERT_FALSE(owner.texts.empty());
  EXPECT_EQ(owner.texts.front(), "Media Length: 00:00:04.000. Possition: 00:00:00");

  c.Pause();
  ASSERT_TRUE(PumpUntil([&] { return owner.states.back() == CPlaybackController::STATE_PAUSED; }));
  // Positions reported while playing are dropped, so that the wait below is met by the seek:
  // 24,000,000 / 4000 = step 6000.
  owner.steps.clear();
  c.SeekToSeconds(2.4);  // paused: stays paused at 2.4 s, the start of frame 60
  ASSERT_TRUE(PumpUntil([&] { return !owner.steps.empty() && owner.steps.back() == 6000; }));
  EXPECT_EQ(c.GetState(), CPlaybackController::STATE_PAUSED);
  EXPECT_EQ(owner.texts.back(), "Media Length: 00:00:04.000. Possition: 00:00:02");

  c.SeekToStep(2000);  // 2000 x 4000 units = 0.8 s
  ASSERT_TRUE(PumpUntil([&] { return owner.steps.back() == 2000; }));
  EXPECT_EQ(c.GetState(), CPlaybackController::STATE_PAUSED);  // no state recorded: stays paused

  c.Quit();
  // No messages are pumped by the test in between: Quit has to have delivered the final state by
  // the time it returns.
  EXPECT_EQ(owner.states.back(), CPlaybackController::STATE_NONE);
  EXPECT_EQ(c.GetState(), CPlaybackController::STATE_NONE);
  // A new command starts a new worker.
  c.Play();
  ASSERT_TRUE(PumpUntil([&] { return owner.states.back() == CPlaybackController::STATE_RUNNING; }));
}

TEST_F(PlaybackControllerTest, PlayingToTheEndEndsTheWorker) {
  c.SeekToSeconds(3.6);  // a command starts the worker, which runs on
  // back() on an empty vector is undefined, hence the first condition. From 3.6 s on, 0.4 s of
  // media remain, well inside the ten seconds allowed.
  ASSERT_TRUE(PumpUntil([&] { return !owner.states.empty() && owner.states.back() == 0; }));
  EXPECT_EQ(c.GetState(), CPlaybackController::STATE_NONE);
  // Pause and rewind do nothing without a running worker.
  const size_t before = owner.states.size();
  c.Pause();
  c.Rewind();
  // Gives a stray report the chance to arrive before the count is compared.
  AfxPumpMessages(50);
  EXPECT_EQ(owner.states.size(), before);
}

TEST(PlaybackControllerSteps, TenThousandStepsOverMediaOfAMillisecondOrMore) {
  CPlaybackController c;
  // 100 s give 1,000,000,000 / 10,000 = 100,000 units; 0.001 s gives exactly 1; 0.0005 s would
  // give 0.5 and is raised to 1.
  for (auto [seconds, units] : {std::pair{100.0, 100000.0}, {0.001, 1.0}, {0.0005, 1.0}}) {
    c.m_duration = seconds;
    EXPECT_DOUBLE_EQ(c.UnitsPerStep(), units) << seconds;
  }
}

}  // namespace
