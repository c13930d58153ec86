// The Ranges dialog run modally on media made with ffmpeg, driven by its
// command ids as the toolbar and the context menus give them.
#include "graph_test_fixture.h"
#include "ranges_dialog.h"
#include "ranges_messages.h"

#include <filters/guids.h>
#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace mt = selvane::mfc::testing;
using namespace graphtest;

namespace {

// Gives each test a generated clip of 20 s at 25 frames a second and a way to run the dialog on
// it. The frame numbers expected in the tests follow from that clip, so changing its length or
// rate changes them too.
class RangesDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    mt::EnsureUi();
    mt::ResetSeams();
    // With manual timers no tick arrives by itself, so the position changes only when a test moves
    // it.
    mt::SetTimersManual(true);
    // Message boxes are recorded instead of waiting for a user; the refused start point is checked
    // through that record.
    mt::EnableMessageBoxSeam();
    ASSERT_TRUE(filters.ok);
    // Without the filter libraries the tests are skipped rather than failed.
    if (!ClassAvailable(CLSID_ResizerFilter)) GTEST_SKIP() << "filter libraries not built";
    ASSERT_TRUE(MakeMedia("-f lavfi -i testsrc=s=160x120:r=25:d=20 -c:v rawvideo -pix_fmt bgr24", dir.File("c.avi")));
  }
  void TearDown() override { mt::ResetSeams(); }
  // Runs the dialog on the clip; `drive` runs once it shows, then it is closed.
  void Run(const std::function<void(CRangesDialog&)>& drive, const char* picture = "ranges_dialog.png") {
    // The path is set before DoModal because OnInitDialog opens the media. The hook then runs the
    // test's steps inside the modal loop, and IDCANCEL ends it so that DoModal can return.
    CRangesDialog dialog(nullptr);
    dialog.m_strSourcePath = dir.File("c.avi").c_str();
    mt::SetModalHook([&](CDialog&) {
      drive(dialog);
      if (const char* b = std::getenv("SELVANE_BUILD_DIR")) {
        Sh(std::string("mkdir -p '") + b + "/test-output'");
        mt::SaveWindowImage(dialog.GetSafeHwnd(), (std::string(b) + "/test-output/" + picture).c_str());
      }
      dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    dialog.DoModal();
  }
  // Sends the id as a menu would, so it passes through the message map to OnMenuCommand. These are
  // the menu ids, not the toolbar ones.
  void Command(CRangesDialog& d, UINT id) { d.SendMessage(WM_COMMAND, id, 0); }
  TempDir dir;
  CRegisteredFilters filters;
};

TEST_F(RangesDialogTest, OpensStoppedOnTheWholeMedia) {
  Run([&](CRangesDialog& d) {
    CString caption;
    d.GetWindowText(caption);
    EXPECT_EQ(std::string(caption.GetString()), "Ranges - " + dir.File("c.avi"));
    // 20 s in units of 100 ns. One frame at 25 a second is 400000 of them, which makes 500 frames.
    EXPECT_EQ(d.m_tDuration, 20LL * 10000000);
    EXPECT_EQ(d.m_tFrameDuration, 400000);
    EXPECT_EQ(d.m_nFrameCount, 500);
    EXPECT_EQ(d.CPreviewPlayer::GetState(), CPreviewPlayer::STATE_STOPPED);
    EXPECT_TRUE(d.m_playerView.IsWindowVisible());
    EXPECT_FALSE(d.m_grabberView.IsWindowVisible());
    // "All" on 20 s: 15 slots, and the first and last page commands are always there.
    EXPECT_EQ(d.m_page.GetCount(), 15);
    EXPECT_EQ(d.SendMessage(WM_QUERY_COMMAND_ENABLED, ID_FIRST_PAGE, 0), 1);
    EXPECT_EQ(d.SendMessage(WM_QUERY_COMMAND_ENABLED, ID_PREV_PAGE, 0), 0);
    EXPECT_EQ(d.SendMessage(WM_QUERY_COMMAND_ENABLED, ID_NEXT_PAGE, 0), 0);
  });
}

TEST_F(RangesDialogTest, PlayRunsThePositionTimerAndPointsMakeARange) {
  Run([&](CRangesDialog& d) {
    Command(d, ID_PLAY);
    EXPECT_EQ(d.CPreviewPlayer::GetState(), CPreviewPlayer::STATE_RUNNING);
    EXPECT_EQ(mt::ActiveTimers(d.GetSafeHwnd()), (std::vector<UINT_PTR>{POSITION_TIMER_ID}));
    Command(d, ID_PAUSE);
    // Pausing has to remove the position timer again, not just stop the picture.
    EXPECT_TRUE(mt::ActiveTimers(d.GetSafeHwnd()).empty());
    d.CPreviewPlayer::Seek(4 * 10000000LL);
    Command(d, ID_INSERT_START_POINT);
    d.CPreviewPlayer::Seek(8 * 10000000LL);
    Command(d, ID_INSERT_END_POINT);
    ASSERT_EQ(d.m_rangeList.GetCount(), 1);
    // 4 s divided by 40 ms a frame is frame 100, and 8 s is frame 200.
    EXPECT_EQ(d.m_rangeList[0]->m_startFrame, 100);
    EXPECT_EQ(d.m_rangeList[0]->m_endFrame, 200);
    Command(d, ID_INSERT_END_POINT);  // a lone end point before nothing: pending
    d.CPreviewPlayer::Seek(12 * 10000000LL);
    Command(d, ID_INSERT_START_POINT);  // after the pending end: refused
    // The pending end is at frame 200 and the start was tried at 12 s, frame 300, so exactly one
    // message is expected.
    auto boxes = mt::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot insert start point after end point.");
  });
}

TEST_F(RangesDialogTest, GrabberModeFillsThePageAroundThePosition) {
  Run([&](CRangesDialog& d) {
    d.CPreviewPlayer::Seek(5 * 10000000LL);
    Command(d, ID_TOGGLE_MODE);
    EXPECT_EQ(d.m_nMode, 0);
    EXPECT_TRUE(d.m_grabberView.IsWindowVisible());
    EXPECT_FALSE(d.m_playerView.IsWindowVisible());
    // "All" on 20 s: slots 1.33 s apart from 0; wait until the last one holds its frame.
    EXPECT_EQ(d.m_page.GetCount(), 15);
    // Frames arrive in the background, so the test pumps messages until the grid is full or 30 s
    // have passed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto filled = [&] {
      // The worker may be writing cells meanwhile, so they are counted under the grid's lock.
      std::lock_guard<std::recursive_mutex> lock(d.m_grabberView.Grid().Lock());
      int n = 0;
      for (int i = 0; i < d.m_grabberView.Grid().GetCount(); ++i) {
        CFrameCell* cell = d.m_grabberView.Grid()[i];
        n += cell->m_bVisible && cell->HasPixels();
      }
      return n;
    };
    while (filled() < 15 && std::chrono::steady_clock::now() < until) AfxPumpMessages(50);
    // The loop may also end by timeout, so the count is checked again here.
    EXPECT_EQ(filled(), 15);
    if (const char* b = std::getenv("SELVANE_BUILD_DIR"))
      mt::SaveWindowImage(d.GetSafeHwnd(), (std::string(b) + "/test-output/ranges_dialog_grabber.png").c_str());
    Command(d, ID_TOGGLE_MODE);
    EXPECT_EQ(d.m_nMode, 1);
    // Entering the grabber paused the player, and returning must not start it.
    EXPECT_EQ(d.CPreviewPlayer::GetState(), CPreviewPlayer::STATE_PAUSED);
    EXPECT_TRUE(d.m_playerView.IsWindowVisible());
  });
}

}  // namespace
