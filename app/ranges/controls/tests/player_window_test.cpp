// The grid editor's player page on media made with ffmpeg: its toolbar
// clicked, its slider dragged, the status line and the slider read back.
#include "graph_test_fixture.h"
#include "player_window.h"
#include "ranges_grid_editor.h"
#include "ranges_messages.h"

#include <filters/guids.h>
#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace mt = selvane::mfc::testing;
using namespace graphtest;

namespace {

constexpr int kStretchedFramePageTemplate = 9110;  // the tests' template with control 1054

// Handles messages until the condition holds or ten seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
  // A steady clock keeps the limit at ten seconds even if the system time is changed during a run.
  // The condition is tested before the deadline, so one that already holds returns true without
  // handling a message.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Messages are pumped rather than slept through, because the window under test lives on this
    // thread and could not react to posted messages or timers otherwise.
    AfxPumpMessages(10);
  }
  return true;
}

// GetWindowRect answers in screen coordinates, hence the conversion to the parent's client area.
// An id with no child gives an all-zero rectangle, which then fails the size checks in ExpectRect.
RECT ChildRect(CWnd& parent, UINT id) {
  RECT r{};
  if (const HWND child = ::GetDlgItem(parent.GetSafeHwnd(), id)) {
    ::GetWindowRect(child, &r);
    parent.ScreenToClient(&r);
  }
  return r;
}

// The same for a control held as a member, which needs no lookup by id.
RECT ChildRect(CWnd& parent, CWnd& child) {
  RECT r{};
  child.GetWindowRect(&r);
  parent.ScreenToClient(&r);
  return r;
}

// Takes a position and a size, while RECT holds edges. Right and bottom lie just outside the
// rectangle, so plain differences give the width and height.
void ExpectRect(const RECT& r, int x, int y, int w, int h, const char* what) {
  EXPECT_EQ(r.left, x) << what;
  EXPECT_EQ(r.top, y) << what;
  EXPECT_EQ(r.right - r.left, w) << what;
  EXPECT_EQ(r.bottom - r.top, h) << what;
}

class PlayerWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    mt::EnsureUi();
    mt::ResetSeams();
    mt::EnableMessageBoxSeam();
    // An ASSERT or a skip here leaves SetUp early and the test body is not run, but TearDown still
    // is, possibly with no editor window.
    ASSERT_TRUE(filters.ok);
    if (!ClassAvailable(CLSID_ResizerFilter)) GTEST_SKIP() << "filter libraries not built";
    // Four seconds are 40,000,000 units of 100 ns. Over the slider's 10000 steps that makes 4000
    // units a step, the factor behind the positions expected below.
    ASSERT_TRUE(MakeMedia("-f lavfi -i testsrc=s=160x120:r=25:d=4 -c:v rawvideo -pix_fmt bgr24", dir.File("c.avi")));
    ASSERT_TRUE(editor.Create(IDD_RANGES_GRID_EDITOR));
    editor.ShowWindow(SW_SHOW);
    editor.SetMedia(dir.File("c.avi"));
  }
  void TearDown() override {
    // The window may be gone already: SetUp can stop before creating it, and one test destroys it
    // itself.
    if (editor.GetSafeHwnd()) editor.DestroyWindow();
    mt::ResetSeams();
  }
  CPlayerWindow& Page() { return editor.m_playerWindow; }
  CPlaybackController& Controller() { return editor.m_controller; }
  // Presses and releases the mouse in the middle of the command's button, in the toolbar's client
  // coordinates. The ASSERT returns from this helper alone, so the calling test goes on after a
  // failure.
  void Click(UINT command) {
    RECT r{};
    ASSERT_TRUE(Page().m_toolBar.GetRect(static_cast<int>(command), &r)) << command;
    const HWND bar = Page().m_toolBar.GetSafeHwnd();
    mt::MouseDown(bar, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    mt::MouseUp(bar, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  bool Checked(UINT command) { return Page().m_toolBar.IsButtonChecked(static_cast<int>(command)) != FALSE; }
  std::string Status() {
    char text[256] = {0};
    ::GetDlgItemText(Page().GetSafeHwnd(), IDC_PLAYER_STATUS, text, sizeof text);
    return text;
  }
  int SliderPos() { return Page().m_slider.GetPos(); }
  // Plays, then pauses once the media runs.
  void PlayAndPause() {
    // Playing starts asynchronously. The checked button shows that the state was reported, and a
    // slider above 0 that the media has really moved, so a pause afterwards has a position to
    // hold.
    Click(kPlayerPlay);
    ASSERT_TRUE(PumpUntil([&] { return Checked(kPlayerPlay) && SliderPos() > 0; }));
    Click(kPlayerPause);
    ASSERT_TRUE(PumpUntil([&] { return Checked(kPlayerPause); }));
    EXPECT_FALSE(Checked(kPlayerPlay));
  }
  // Drags the slider's thumb to a step and lets it go, as a user would.
  void DragSliderTo(int step) { mt::PickItem(Page().m_slider.GetSafeHwnd(), step); }

  // Members are destroyed in reverse order: the editor goes first, then the filter registration,
  // and last the directory object for the media the editor had open.
  TempDir dir;
  CRegisteredFilters filters;
  CRangesGridEditor editor;
};

TEST_F(PlayerWindowTest, PausedSeeksMoveTheSliderAndTheStatusText) {
  EXPECT_EQ(Page().m_slider.GetRangeMax(), 10000);
  PlayAndPause();
  // With 0 as its start, rfind matches at the front only, which makes this a prefix test. The last
  // digit of the seconds is left open because the pause can fall anywhere in the clip.
  EXPECT_EQ(Status().rfind("Media Length: 00:00:04.000. Possition: 00:00:0", 0), 0u) << Status();

  // The picture is on screen: the middle of the video area is not black.
  const RECT video = ChildRect(Page(), IDC_PLAYER_VIDEO);
  const COLORREF middle = mt::PixelAt(Page().GetSafeHwnd(), (video.left + video.right) / 2,
                                      (video.top + video.bottom) / 2);
  EXPECT_NE(middle & 0xFFFFFF, 0u);
  Sh("mkdir -p '" SELVANE_TEST_OUTPUT_DIR "'");
  EXPECT_TRUE(mt::SaveWindowImage(Page().GetSafeHwnd(), SELVANE_TEST_OUTPUT_DIR "/player_window.png"));

  struct Case {
    UINT command;
    int step;
    const char* at;
  };
  // The cases run in order and each starts where the one before ended. Forward and back move by
  // 5000 steps here, which is 5000 * 4000 = 20,000,000 units or two seconds.
  const Case cases[] = {
      {kPlayerToStart, 0, "00:00:00"},   {kPlayerForward, 5000, "00:00:02"}, {kPlayerToEnd, 10000, "00:00:04"},
      {kPlayerBack, 5000, "00:00:02"},   {kPlayerBack, 0, "00:00:00"},       {kPlayerForward, 5000, "00:00:02"},
  };
  for (const Case& c : cases) {
    Click(c.command);
    // Slider and controller are awaited together, since either could show the new position before
    // the other.
    ASSERT_TRUE(PumpUntil([&] { return SliderPos() == c.step && Controller().GetPosition() == c.step * 4000LL; }))
        << c.command << " " << SliderPos();
    EXPECT_TRUE(PumpUntil([&] { return Status() == std::string("Media Length: 00:00:04.000. Possition: ") + c.at; }))
        << c.command << " " << Status();
    EXPECT_EQ(Controller().GetState(), CPlaybackController::STATE_PAUSED) << c.command;
    EXPECT_TRUE(Checked(kPlayerPause));
  }

  // A drag and release of the slider seeks there and stays paused.
  DragSliderTo(2500);
  // Step 2500 * 4000 units is 10,000,000, one second into the clip. Equality can be awaited
  // because a paused position does not run on.
  ASSERT_TRUE(PumpUntil([&] { return Controller().GetPosition() == 10000000; }));
  EXPECT_TRUE(PumpUntil([&] { return Status() == "Media Length: 00:00:04.000. Possition: 00:00:01"; })) << Status();
  EXPECT_EQ(Controller().GetState(), CPlaybackController::STATE_PAUSED);
}

TEST_F(PlayerWindowTest, RewindPlayAndADragWhilePlayingRunOnToTheEnd) {
  PlayAndPause();
  Click(kPlayerRewind);
  ASSERT_TRUE(PumpUntil([&] { return Controller().GetState() == CPlaybackController::STATE_AT_START; }));
  ASSERT_TRUE(PumpUntil([&] { return SliderPos() == 0 && Controller().GetPosition() == 0; }));
  EXPECT_TRUE(Checked(kPlayerPause));  // at the start: no state reported, the buttons stay

  Click(kPlayerPlay);
  // The slider was at 0 after the rewind, so a value above 0 can come only from the new playback.
  ASSERT_TRUE(PumpUntil([&] { return Checked(kPlayerPlay) && SliderPos() > 0; }));
  EXPECT_FALSE(Checked(kPlayerPause));

  // A drag pauses, the release seeks and plays on from there.
  DragSliderTo(7500);
  // Step 7500 is 30,000,000 units. Playback goes on after the release, so the exact value may be
  // passed between two looks and the test asks for at least that much.
  ASSERT_TRUE(PumpUntil([&] { return Controller().GetPosition() >= 30000000; }));
  EXPECT_TRUE(Checked(kPlayerPlay));
  // At the end of the media the worker ends and both buttons are let go.
  ASSERT_TRUE(PumpUntil([&] { return Controller().GetState() == CPlaybackController::STATE_NONE; }));
  // The controller's state is read directly, but the buttons follow a message, so they get a wait
  // of their own.
  EXPECT_TRUE(PumpUntil([&] { return !Checked(kPlayerPlay) && !Checked(kPlayerPause); }));
  // The last slider update may come shortly before the end of the media, so 9000 of 10000 steps is
  // enough.
  EXPECT_GE(SliderPos(), 9000);
}

TEST_F(PlayerWindowTest, BeginAndEndButtonsSetTheSelectedRow) {
  editor.OnToolCommand(kGridAddRow);  // row 1, selected
  PlayAndPause();
  DragSliderTo(2500);
  // The seek has to land before the button is clicked, because the row is expected to take the
  // position of the drag and not the one held before it.
  ASSERT_TRUE(PumpUntil([&] { return Controller().GetPosition() == 10000000; }));
  Click(kPlayerSetBegin);
  DragSliderTo(7500);
  ASSERT_TRUE(PumpUntil([&] { return Controller().GetPosition() == 30000000; })) << Controller().GetPosition();
  Click(kPlayerSetEnd);
  // Row 0 is the header, so the added row is 1. Column 0 holds the begin and column 1 the end.
  EXPECT_EQ(std::string(editor.m_grid.GetTextMatrix(1, 0).GetString()), "00:00:01.000");
  EXPECT_EQ(std::string(editor.m_grid.GetTextMatrix(1, 1).GetString()), "00:00:03.000");
  EXPECT_TRUE(editor.m_bModified);
  EXPECT_TRUE(mt::TakeMessageBoxCalls().empty());
}

TEST_F(PlayerWindowTest, StateMessagesCheckAndReleasePlayAndPause) {
  struct Case {
    int state;
    bool play, pause;
  };
  // 2 (stopped at the start) leaves the buttons as they are.
  const Case cases[] = {{1, true, false}, {3, false, true}, {2, false, true}, {1, true, false}, {0, false, false}};
  for (const Case& c : cases) {
    // SendMessage returns after the handler has run, so the buttons can be checked at once. The
    // order of the cases matters: state 2 shows pause checked only because state 3 came just
    // before it.
    Page().SendMessage(WM_PLAYBACK_STATE, static_cast<WPARAM>(c.state), 0);
    EXPECT_EQ(Checked(kPlayerPlay), c.play) << c.state;
    EXPECT_EQ(Checked(kPlayerPause), c.pause) << c.state;
  }
  // A click on pause with nothing playing changes nothing.
  Click(kPlayerPause);
  // Pumping gives a state message posted by the click time to arrive, so that an unwanted change
  // would be seen.
  AfxPumpMessages(50);
  EXPECT_FALSE(Checked(kPlayerPause));
  EXPECT_EQ(Controller().GetState(), CPlaybackController::STATE_NONE);
}

TEST_F(PlayerWindowTest, ThePreviewModeButtonRunsTheOptionsDialog) {
  std::string caption;
  // The hook is handed the modal dialog while it is open. It has to close it, as the click below
  // does not return until the dialog's own loop ends.
  mt::SetModalHook([&](CDialog& d) {
    CString text;
    d.GetWindowText(text);
    caption = text.GetString();
    d.SendMessage(WM_COMMAND, IDOK, 0);
  });
  Click(kPlayerPreviewMode);
  EXPECT_EQ(caption, "Preview mode");
}

TEST_F(PlayerWindowTest, SizingLaysThePageOut) {
  CStretchedFramePage stretched(kStretchedFramePageTemplate);
  ASSERT_TRUE(stretched.Create(kStretchedFramePageTemplate, &editor));
  stretched.ShowWindow(SW_SHOW);
  for (const auto& [w, h] : {std::pair{400, 300}, {640, 480}, {250, 180}}) {
    Page().MoveWindow(0, 0, w, h);
    ExpectRect(ChildRect(Page(), IDC_PLAYER_FRAME), 0, 0, w, h, "frame");
    // The offsets stack the page's parts without overlap. At 400 by 300 the video takes rows 35 to
    // 235, the slider 242 to 262 and the toolbar 265 to 295.
    ExpectRect(ChildRect(Page(), IDC_PLAYER_VIDEO), 10, 35, w - 20, h - 100, "video");
    ExpectRect(ChildRect(Page(), Page().m_slider), 5, h - 58, w - 10, 20, "slider");
    ExpectRect(ChildRect(Page(), Page().m_toolBar), 10, h - 35, w - 20, 30, "toolbar");
    EXPECT_TRUE(::GetWindowLong(::GetDlgItem(Page().GetSafeHwnd(), IDC_PLAYER_VIDEO), GWL_STYLE) & WS_CLIPCHILDREN);
    // The picture stays inside the video area, centred.
    LONG left = 0, top = 0, vw = 0, vh = 0;
    ASSERT_TRUE(Page().m_graph);
    // The position is relative to the video area, not to the page, so the 10 and 35 pixel offsets
    // do not appear in the centring below.
    Page().m_graph->m_pVideoWindow->GetWindowPosition(&left, &top, &vw, &vh);
    EXPECT_LE(vw, w - 20);
    EXPECT_LE(vh, h - 100);
    EXPECT_EQ(left, (w - 20 - vw) / 2);
    EXPECT_EQ(top, (h - 100 - vh) / 2);

    stretched.MoveWindow(0, 0, w, h);
    ExpectRect(ChildRect(stretched, IDC_PLAYER_FRAME), 0, 0, w, h, "stretched frame");
  }
  // Destroyed before the editor, which is its parent, and before the local object goes out of
  // scope.
  stretched.DestroyWindow();
}

TEST_F(PlayerWindowTest, ClosingTheEditorWhilePlayingEndsThePlayback) {
  // The close box comes first because DestroyWindow leaves no window to play in for another pass.
  for (const bool byCloseBox : {true, false}) {
    Click(kPlayerPlay);
    ASSERT_TRUE(PumpUntil([&] { return Checked(kPlayerPlay) && SliderPos() > 0; }));
    if (byCloseBox) {
      editor.SendMessage(WM_CLOSE, 0, 0);
      EXPECT_EQ(Controller().GetState(), CPlaybackController::STATE_NONE);
      // Playing again after the close.
      if (!editor.GetSafeHwnd()) break;
      // The window outlived WM_CLOSE, so it is shown again and the second pass proves that
      // playback can start anew.
      editor.ShowWindow(SW_SHOW);
    } else {
      editor.DestroyWindow();  // the page ends the worker before its graph goes
      EXPECT_EQ(Controller().GetState(), CPlaybackController::STATE_NONE);
      EXPECT_FALSE(Controller().m_pControl);
    }
  }
}

TEST_F(PlayerWindowTest, MediaThatCannotBeOpenedLeavesTheReasonAndNoGraph) {
  const std::string text = dir.File("not-media.avi");
  Sh("echo 'plain text' > '" + text + "'");
  editor.SetMedia(text);
  // SetUp had opened a playable file, so an empty graph also shows that the earlier one was let
  // go.
  EXPECT_FALSE(Page().m_graph);
  EXPECT_FALSE(Controller().m_pControl);
  EXPECT_FALSE(Status().empty());
  EXPECT_EQ(Status().rfind("Media Length", 0), std::string::npos);
  Click(kPlayerPlay);
  AfxPumpMessages(50);
  EXPECT_FALSE(Checked(kPlayerPlay));
}

}  // namespace
