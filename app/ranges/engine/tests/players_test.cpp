// The preview player and the frame grabber on media made with ffmpeg, with
// the filter libraries registered into a registry of the test's own.
#include "editor_messages.h"
#include "frame_grabber.h"
#include "graph_test_fixture.h"
#include "preview_player.h"

#include <filters/guids.h>

#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace mt = selvane::mfc::testing;
using namespace graphtest;

namespace {

constexpr LONGLONG SEC = 10000000;

// The owner window: hands the position timer and graph notices to the player.
class COwnerWnd : public CWnd {
public:
  std::function<void(UINT)> onMessage;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The base class still gets the message after the hook. A test whose hook refers to a local
    // player has to clear it before that player goes out of scope.
    if ((message == WM_TIMER || message == WM_GRAPH_NOTIFY) && onMessage) onMessage(message);
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// Stands in for the dialog around the player: it records the texts and positions reported, and
// answers the player's questions from fields that a test sets beforehand. The position timer is
// number 55 on the owner window.
class CTestPreview : public CPreviewPlayer {
public:
  std::vector<std::string> statuses;
  std::vector<LONGLONG> positions;
  HWND owner = nullptr;
  RECT viewRect{0, 0, 400, 300};
  RECT stored{};
  LONGLONG step = SEC;
  bool throwOnBox = false;

  void OnStatusText(CString text) override { statuses.push_back(text.GetString()); }
  void OnPositionChanged(LONGLONG t) override { positions.push_back(t); }
  HWND GetVideoOwnerWindow() override { return owner; }
  void StopPositionTimer() override { ::KillTimer(owner, 55); }
  void StartPositionTimer() override { ::SetTimer(owner, 55, 100, nullptr); }
  LONGLONG GetStepLength() override { return step; }
  void GetViewClientRect(RECT* r) override {
    // Raises an exception that is not one of the engine's own from inside a callback, to reach the
    // player's handling of unexpected failures.
    if (throwOnBox) throw std::runtime_error("view gone");
    *r = viewRect;
  }
  void StoreVideoRect(int l, int t, int r, int b) override { stored = RECT{l, t, r, b}; }
  HWND GetMessageDrainWindow() override { return owner; }
  HWND GetNotifyWindow() override { return owner; }
  LONGLONG Position() {
    // -1 is no valid position, so it tells a missing seeking interface apart from the start of the
    // media.
    LONGLONG p = -1;
    if (m_pMediaSeeking) m_pMediaSeeking->GetCurrentPosition(&p);
    return p;
  }
};

// A delivered frame with its own copy of the pixels, so that it can be examined after DeliverFrame
// has returned. The size and depth are 0 when the frame came without a format.
struct Frame {
  LONGLONG time;
  int width, height, bits;
  std::vector<BYTE> rows;
};

// Collects what the grabber's worker delivers and plays the part of the grid: `held` lists the
// times of frames that it claims to have already. A test issues a page command, calls WaitIdle and
// then looks at `frames`.
class CTestGrabber : public CFrameGrabber {
public:
  // The worker calls the overrides below and uses the members of this class. Both are gone by the
  // time the base destructor runs, so the worker has to end here.
  ~CTestGrabber() override { StopWorker(); }
  // Guards `frames` and `held`, which the worker's callbacks use. The tests read the elements of
  // `frames` without it, after WaitIdle has seen the worker end.
  std::mutex lock;
  std::vector<Frame> frames;
  std::set<LONGLONG> held;
  std::vector<std::string> statuses;
  std::vector<LONGLONG> positions;
  LONGLONG interval = SEC;
  std::atomic<int> repaints{0};

  void OnStatusText(CString text) override { statuses.push_back(text.GetString()); }
  void OnPositionChanged(LONGLONG t) override { positions.push_back(t); }
  HWND GetVideoOwnerWindow() override { return nullptr; }
  void StopPositionTimer() override {}
  void StartPositionTimer() override {}
  void RepaintGrid() override { ++repaints; }
  void DeliverFrame(const tag_GrabbedFrame& f) override {
    std::lock_guard<std::mutex> g(lock);
    Frame copy{f.llTime, f.pFormat ? f.pFormat->biWidth : 0, f.pFormat ? f.pFormat->biHeight : 0,
               f.pFormat ? f.pFormat->biBitCount : 0, {}};
    // Without pixels `rows` stays empty, which ThumbnailQuadrants turns into an empty result and
    // SameFrame into a mismatch.
    if (f.pPixels) copy.rows.assign(f.pPixels, f.pPixels + f.dwBytes);
    frames.push_back(std::move(copy));
  }
  int FindFrameAtTime(LONGLONG t) override {
    std::lock_guard<std::mutex> g(lock);
    return held.count(t) ? 1 : 0;
  }
  HWND GetGridWindow() override { return nullptr; }
  LONGLONG GetInterval() override { return interval; }

  size_t FrameCount() {
    std::lock_guard<std::mutex> g(lock);
    return frames.size();
  }
  // Waits until the worker has ended by itself.
  bool WaitIdle(int seconds = 60) {
    // A null handle means that no worker was started, which counts as idle. Otherwise the thread
    // handle becomes signalled when the thread ends; false means that the time ran out.
    if (!m_workerThread) return true;
    return WaitForSingleObject(m_workerThread, seconds * 1000) == WAIT_OBJECT_0;
  }
};

class PlayersTest : public ::testing::Test {
protected:
  void SetUp() override {
    mt::EnsureUi();
    mt::ResetSeams();
    // With manual timers a test can fire timer 55 itself and expect exactly one position report
    // from it.
    mt::SetTimersManual(true);
    ASSERT_TRUE(filters.ok);
    if (!ClassAvailable(CLSID_ResizerFilter)) GTEST_SKIP() << "filter libraries not built";
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr));
  }
  void TearDown() override {
    // TearDown also runs when SetUp skipped or failed before the window was made. The window goes
    // before the seams are reset.
    if (owner.GetSafeHwnd()) owner.DestroyWindow();
    mt::ResetSeams();
  }
  std::string Make(const std::string& name, const std::string& args) {
    const std::string path = dir.File(name);
    // ASSERT_TRUE returns without a value and so cannot stand in a function that returns a string;
    // a failure here is recorded and the test goes on.
    EXPECT_TRUE(MakeMedia(args, path)) << args;
    return path;
  }
  // 4 s at 25 frames per second, 160 x 120, uncompressed: 100 frames. Each
  // quadrant has a flat colour that changes with the frame number, so a
  // thumbnail names its frame whatever the scaler.
  std::string Clip(const std::string& name = "clip.avi", int seconds = 4) {
    // The left half carries red 7 N mod 256, the top half green 11 N + 50 mod 256; blue tells top
    // left (0) from bottom left (255). Frame 20 has red 140 and green 270 - 256 = 14 at the top
    // left. The backslashes keep ffmpeg from taking the commas inside the expressions as
    // separators between filters.
    return Make(name, "-f lavfi -i 'color=c=black:s=160x120:r=25:d=" + std::to_string(seconds) +
                          ",format=rgb24,geq=r=if(lt(X\\,W/2)\\,mod(N*7\\,256)\\,40):"
                          "g=if(lt(Y\\,H/2)\\,mod(N*11+50\\,256)\\,200):"
                          "b=if(lt(X\\,W/2)\\,if(lt(Y\\,H/2)\\,0\\,255)\\,128)' -c:v rawvideo -pix_fmt bgr24");
  }
  TempDir dir;
  CRegisteredFilters filters;
  COwnerWnd owner;
};

// ---------------------------------------------------------------- preview player

TEST_F(PlayersTest, PreviewOpensStoppedWithTheFittedVideoWindow) {
  CTestPreview p;
  p.owner = owner.GetSafeHwnd();
  EXPECT_EQ(p.Open(Clip().c_str()), 4 * SEC);
  EXPECT_EQ(p.statuses, (std::vector<std::string>{"Opening...", "Stop", "Stop", "Stop"}));
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_STOPPED);
  // One second is 10,000,000 units, so 25 frames per second make 400,000 a frame, and 4 s hold 100
  // of them.
  EXPECT_EQ(p.m_frameDuration, 400000);
  EXPECT_EQ(p.m_frameCount, 100);
  // Box: (20, 35) 355 x 230; the 160 x 120 frame keeps its size and is centred.
  EXPECT_EQ(p.stored.left, 20 + (355 - 160) / 2);
  // With the view of 400 x 300 this comes to left 20 + 97 = 117 and top 35 + 55 = 90. The video
  // window is then compared with the stored rectangle, as both must agree.
  EXPECT_EQ(p.stored.top, 35 + (230 - 120) / 2);
  EXPECT_EQ(p.stored.right - p.stored.left, 160);
  LONG l = 0, t = 0, w = 0, h = 0;
  ASSERT_TRUE(p.m_pVideoWindow);
  p.m_pVideoWindow->GetWindowPosition(&l, &t, &w, &h);
  EXPECT_EQ(l, p.stored.left);
  EXPECT_EQ(t, p.stored.top);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  OAHWND o = 0;
  p.m_pVideoWindow->get_Owner(&o);
  EXPECT_EQ(reinterpret_cast<HWND>(o), owner.GetSafeHwnd());
  // Close has to take the video window away from its owner. The interface pointer is still used
  // after it, so this check also needs Close to keep the pointer.
  p.Close();
  p.m_pVideoWindow->get_Owner(&o);
  EXPECT_EQ(o, 0);
}

TEST_F(PlayersTest, PlayedFramesShowInTheOwnerWindow) {
  const std::string clip = Clip();
  CTestPreview p;
  p.owner = owner.GetSafeHwnd();
  p.Open(clip.c_str());
  p.Run();
  // The loop ends at 1 s of media or after ten seconds of real time. In the second case the check
  // of the frame number below can report the failure instead of the test hanging.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (p.Position() < SEC && std::chrono::steady_clock::now() < until) AfxPumpMessages(20);
  // Pausing holds one picture still, and the pumping after it lets pending paint messages through
  // before the window is read.
  p.Pause(FALSE);
  AfxPumpMessages(100);
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  ASSERT_TRUE(mt::GrabWindow(owner.GetSafeHwnd(), w, h, px));
  // The picture is saved for viewing when the variable is set; no check depends on it.
  if (const char* b = std::getenv("SELVANE_BUILD_DIR")) {
    Sh(std::string("mkdir -p '") + b + "/test-output'");
    mt::SaveWindowImage(owner.GetSafeHwnd(), (std::string(b) + "/test-output/ranges_preview_owner.png").c_str());
  }
  // `px` holds the window row by row from the top, w pixels to a row. The mask 0xFFFFFF used with
  // it drops the high byte, which carries no colour.
  auto at = [&](int x, int y) { return px[size_t(y) * w + x]; };
  const RECT v = p.stored;  // 160 x 120 at its own size
  ASSERT_EQ(v.right - v.left, 160);
  // Bottom right of every frame: RGB(40, 200, 128).
  EXPECT_EQ(at(v.left + 120, v.top + 90) & 0xFFFFFF, 0x28C880u);
  // Top left names the frame shown: red 7 N, green 11 N + 50, blue 0.
  const std::uint32_t tl = at(v.left + 40, v.top + 30);
  // 7 is odd, so 7 N mod 256 differs for all N below 256 and at most one frame can match. Frame
  // 20, for example, gives 0x8C0E00. Without a match the value stays -1 and fails the check below.
  int shown = -1;
  for (int n = 0; n < 100; ++n)
    if ((tl & 0xFFFFFF) == std::uint32_t(((n * 7 % 256) << 16) | (((n * 11 + 50) % 256) << 8))) shown = n;
  // 1 s is frame 25; the limit of 20 lets the picture lag up to five frames behind the reported
  // position.
  EXPECT_GE(shown, 20) << std::hex << tl;  // played on past the first second
  // Outside the video rectangle the owner's own background stays.
  EXPECT_NE(at(v.left - 5, v.top + 30) & 0xFFFFFF, tl & 0xFFFFFF);
  p.Close();
}

TEST_F(PlayersTest, PlayPauseStopFollowTheStateAndThePositionTimer) {
  CTestPreview p;
  p.owner = owner.GetSafeHwnd();
  owner.onMessage = [&](UINT m) {
    if (m == WM_TIMER) p.UpdatePosition();
  };
  p.Open(Clip().c_str());
  p.statuses.clear();
  const HWND w = owner.GetSafeHwnd();

  p.Run();
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_RUNNING);
  EXPECT_EQ(mt::ActiveTimers(w), (std::vector<UINT_PTR>{55}));
  p.Run();  // running already: nothing
  // Real time has to pass here, or the graph's position could still be 0 when the timer is fired.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Earlier reports are dropped so that the single firing below accounts for the one position
  // counted.
  p.positions.clear();
  ASSERT_TRUE(mt::FireTimer(w, 55));
  ASSERT_EQ(p.positions.size(), 1u);
  EXPECT_GT(p.positions[0], 0);

  p.Pause(FALSE);
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_PAUSED);
  EXPECT_TRUE(mt::ActiveTimers(w).empty());
  p.Pause(FALSE);  // paused: nothing unless forced
  p.Pause(TRUE);
  p.Stop();
  p.Stop();  // stopped: nothing
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_STOPPED);
  p.Pause(FALSE);
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_STOPPED);
  // Four entries from eight commands: the second Run, the unforced Pause while paused, the second
  // Stop and the Pause after it left no text. The second "Pause" comes from the forced call.
  EXPECT_EQ(p.statuses, (std::vector<std::string>{"Run", "Pause", "Pause", "Stop"}));
  EXPECT_TRUE(mt::ActiveTimers(w).empty());
  // The hook captures `p` by reference, and `p` ends with this function while the owner window
  // lives on until TearDown.
  owner.onMessage = nullptr;
}

TEST_F(PlayersTest, StepsSeekAndStopAtBothEnds) {
  CTestPreview p;
  p.owner = owner.GetSafeHwnd();
  p.Open(Clip().c_str());
  // Open leaves the player stopped, where an unforced Pause does nothing, so the pause is forced.
  p.Pause(TRUE);
  p.positions.clear();
  struct Case {
    LONGLONG from;
    bool forward;
    LONGLONG to;
  };
  // The step is 1 s. From 3.5 s forward would be 4.5 s and is held at the end, 4 s; from 0.5 s
  // backward would be -0.5 s and is held at 0.
  for (const Case& c : {Case{1 * SEC, true, 2 * SEC}, Case{35 * SEC / 10, true, 4 * SEC},
                        Case{2 * SEC, false, 1 * SEC}, Case{SEC / 2, false, 0}}) {
    p.SetPositionQuiet(c.from);
    // Cleared after the quiet seek, so that what is counted below is the report of the step alone.
    p.positions.clear();
    c.forward ? p.StepForward() : p.StepBackward();
    ASSERT_EQ(p.positions.size(), 1u);
    EXPECT_EQ(p.positions[0], c.to) << c.from;
    EXPECT_EQ(p.Position(), c.to) << c.from;
  }
  p.SeekToEnd();
  EXPECT_EQ(p.positions.back(), 4 * SEC);
  p.SeekToStart();
  EXPECT_EQ(p.positions.back(), 0);
}

TEST_F(PlayersTest, SuspendAndResumeRestoreTheStateFromBefore) {
  CTestPreview p;
  p.owner = owner.GetSafeHwnd();
  p.Open(Clip().c_str());
  p.Run();
  p.Suspend();
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_PAUSED);
  // If the second call stored the state anew, it would remember "paused", and Resume would leave
  // the player paused instead of running.
  p.Suspend();  // a second suspend keeps the first remembered state
  p.Resume();
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_RUNNING);
  p.Stop();
  // Suspending a stopped player must not make Resume start or pause it.
  p.Suspend();
  p.Resume();
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_STOPPED);
  p.Resume();  // not suspended: nothing
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_STOPPED);
}

TEST_F(PlayersTest, TheEndOfTheStreamStopsThePlayer) {
  CTestPreview p;
  p.owner = owner.GetSafeHwnd();
  // The graph announces its events to the notify window, which hands them on.
  owner.onMessage = [&](UINT m) {
    if (m == WM_GRAPH_NOTIFY) p.HandleGraphEvents();
  };
  p.Open(Make("short.avi", "-f lavfi -i testsrc=s=64x48:r=25:d=0.4 -c:v rawvideo -pix_fmt bgr24").c_str());
  p.Run();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The state is asked for on each round, and the deadline keeps a lost event from hanging the
  // test.
  while (p.GetState() != CPreviewPlayer::STATE_STOPPED && std::chrono::steady_clock::now() < until)
    AfxPumpMessages(50);
  EXPECT_EQ(p.GetState(), CPreviewPlayer::STATE_STOPPED);
  EXPECT_EQ(p.statuses.back(), "Stop");
  p.Close();
  owner.onMessage = nullptr;
}

TEST_F(PlayersTest, FailuresBecomeTheStatusText) {
  {  // an engine failure shows its own text
    CTestPreview p;
    p.owner = owner.GetSafeHwnd();
    // A failed Open returns 0 as the duration. The exact text is left open: it must be neither the
    // "Stop" of a success, nor the general text for unexpected exceptions, nor empty.
    EXPECT_EQ(p.Open(dir.File("missing.avi").c_str()), 0);
    ASSERT_GE(p.statuses.size(), 2u);
    EXPECT_EQ(p.statuses[0], "Opening...");
    EXPECT_NE(p.statuses.back(), "Stop");
    EXPECT_NE(p.statuses.back(), "Unknown error.");
    EXPECT_FALSE(p.statuses.back().empty());
    // The commands that follow must not add to this count, as none of them has a graph to act on.
    const size_t shown = p.statuses.size();
    p.Run();  // no graph: nothing happens, nothing crashes
    p.Pause(FALSE);
    p.Stop();
    EXPECT_EQ(p.statuses.size(), shown);
  }
  {  // any other exception
    CTestPreview p;
    p.owner = owner.GetSafeHwnd();
    p.throwOnBox = true;
    // The exception thrown by GetViewClientRect must not leave Open; it has to end as the general
    // text.
    p.Open(Clip().c_str());
    EXPECT_EQ(p.statuses.back(), "Unknown error.");
  }
}

// ---------------------------------------------------------------- engine arithmetic

// A media seeking that reports a fixed duration in both time formats.
class CFixedSeeking : public IMediaSeeking {
public:
  // GetDuration answers with `frames` while the frame format is set and with `duration` otherwise,
  // so the player has to switch formats to learn both. The object lives on the stack: AddRef and
  // Release return fixed numbers and delete nothing.
  LONGLONG duration = 0, frames = 0;
  GUID format = TIME_FORMAT_MEDIA_TIME;
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetCapabilities(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP IsFormatSupported(const GUID*) override { return S_OK; }
  STDMETHODIMP QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
  // The comma operator stores the value first and then returns S_OK; SetTimeFormat and GetDuration
  // do the same.
  STDMETHODIMP GetTimeFormat(GUID* f) override { return *f = format, S_OK; }
  STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return *f == format ? S_OK : S_FALSE; }
  STDMETHODIMP SetTimeFormat(const GUID* f) override { return format = *f, S_OK; }
  STDMETHODIMP GetDuration(LONGLONG* d) override { return *d = format == TIME_FORMAT_FRAME ? frames : duration, S_OK; }
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }
};

TEST(PlayerEngine, FrameDurationIsAWholeNumberOfUnits) {
  struct Case {
    LONGLONG duration, frames, frameDuration, frameCount;
  };
  // Both divisions drop the remainder. 1000000000 / 31741 is 31504.99, so the frame duration is
  // 31504, and 1000000000 / 31504 then gives 31742 frames, one more than the source counted. With
  // 2497 frames the duration is 400480 and the count comes back unchanged.
  for (const Case& c : {Case{1000000000, 2497, 400480, 2497}, Case{1000000000, 31741, 31504, 31742}}) {
    CTestPreview p;
    CFixedSeeking seeking;
    seeking.duration = c.duration;
    seeking.frames = c.frames;
    p.m_pMediaSeeking = &seeking;
    EXPECT_EQ(p.ReadDuration(), S_OK);
    EXPECT_EQ(p.m_duration, c.duration);
    EXPECT_EQ(p.m_frameDuration, c.frameDuration);
    EXPECT_EQ(p.m_frameCount, c.frameCount);
    EXPECT_TRUE(seeking.format == TIME_FORMAT_MEDIA_TIME);  // the format in use is put back
    // `seeking` was declared after `p` and is destroyed before it, so the pointer has to be let go
    // here; otherwise the destructor of `p` would release an object that no longer exists.
    p.m_pMediaSeeking.Release();
  }
  {  // no frames counted: nothing divides by zero, the frame duration stays unset
    CTestPreview p;
    CFixedSeeking seeking;
    seeking.duration = SEC;
    p.m_pMediaSeeking = &seeking;
    // A frame count of 0 makes ReadDuration fail, although the duration in time units is known.
    EXPECT_TRUE(FAILED(p.ReadDuration()));
    EXPECT_EQ(p.m_frameDuration, 0);
    p.m_pMediaSeeking.Release();
  }
}

TEST(PlayerEngine, FitVideoRectKeepsTheAspectInsideTheBox) {
  struct Case {
    LONG w, h;
    RECT view;  // gives the box (left + 20, top + 35, right - x - 25, bottom - y - 35)
    RECT expected;
  };
  // Boxes of 400 x 300 and 512 x 256 at (20, 35).
  const RECT box400{0, 0, 445, 370}, box512{0, 0, 557, 326};
  // 720 x 576 is limited by the height: 300 x 720 / 576 = 375 wide, with (400 - 375) / 2 = 12 at
  // the left. 2048 x 256 is limited by the width: a quarter, 64 high, with 96 above. 320 x 240
  // fits already and is centred without being enlarged.
  for (const Case& c : {Case{720, 576, box400, {20 + 12, 35, 20 + 387, 35 + 300}},
                        Case{2048, 256, box512, {20, 35 + 96, 20 + 512, 35 + 160}},
                        Case{320, 240, box400, {20 + 40, 35 + 30, 20 + 360, 35 + 270}}}) {
    CTestPreview p;
    p.viewRect = c.view;
    BITMAPINFOHEADER h{};
    h.biWidth = c.w;
    h.biHeight = c.h;
    // The header is also an output: its width and height are replaced by the fitted size, as
    // checked below.
    EXPECT_EQ(p.FitVideoRect(&h), 1);
    EXPECT_EQ(p.stored.left, c.expected.left) << c.w;
    EXPECT_EQ(p.stored.top, c.expected.top) << c.w;
    EXPECT_EQ(p.stored.right, c.expected.right) << c.w;
    EXPECT_EQ(p.stored.bottom, c.expected.bottom) << c.w;
    EXPECT_EQ(h.biWidth, c.expected.right - c.expected.left);
    EXPECT_EQ(h.biHeight, c.expected.bottom - c.expected.top);
  }
}

TEST(FrameBuffer, KeepsTheLastFrameAndGrows) {
  CFrameBuffer b;
  EXPECT_EQ(b.Pixels(), nullptr);
  EXPECT_EQ(b.Format(), nullptr);
  const BYTE small[4] = {1, 2, 3, 4}, large[8] = {9, 9, 9, 9, 9, 9, 9, 7}, fmt[2] = {5, 6};
  EXPECT_EQ(b.OnFrame(fmt, 2, small, 4), S_OK);
  EXPECT_EQ(b.Pixels()[3], 4);
  // The second frame is longer than the first, so the storage must grow. Pixels() is called anew
  // after each frame because growing can move the bytes.
  b.OnFrame(fmt, 2, large, 8);
  EXPECT_EQ(b.Pixels()[7], 7);
  EXPECT_EQ(b.Format()[1], 6);
  void* q = nullptr;
  EXPECT_EQ(b.QueryInterface(IID_IFrameCallback, &q), S_OK);
  // The cast yields the address of the interface part of the object, which is what QueryInterface
  // has to return and need not equal the address of the object itself.
  EXPECT_EQ(q, static_cast<IFrameCallback*>(&b));
  EXPECT_EQ(b.QueryInterface(IID_IResizerConfig, &q), E_NOINTERFACE);
}

// ---------------------------------------------------------------- frame grabber

// The colours at the centres of the four quadrants (top-left, top-right,
// bottom-left, bottom-right) of frame `index` as ffmpeg decodes it.
using Quadrants = std::vector<int>;
// ffmpeg writes the one selected frame to its standard output as raw bytes, top row first, three
// bytes a pixel in the order blue, green, red. Any other length than 160 x 120 x 3 = 57600 bytes
// means that the frame was not decoded, and the result is empty.
Quadrants ReferenceQuadrants(const std::string& file, int index) {
  const std::string out = Capture("ffmpeg -nostdin -v error -i '" + file + "' -vf 'select=eq(n\\," +
                                  std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
  Quadrants q;
  if (out.size() != 160u * 120 * 3) return q;
  for (auto [x, y] : {std::pair{40, 30}, {120, 30}, {40, 90}, {120, 90}})
    for (int c = 0; c < 3; ++c) q.push_back(static_cast<unsigned char>(out[(size_t(y) * 160 + x) * 3 + c]));
  return q;
}

// The same from a grabbed thumbnail (rows bottom first).
Quadrants ThumbnailQuadrants(const Frame& f) {
  Quadrants q;
  // Three or four bytes a pixel; the first three are blue, green, red in both cases, which matches
  // the order of the reference.
  const int bpp = f.bits / 8;
  if (bpp < 3 || f.rows.size() < size_t(f.width) * f.height * bpp) return q;
  // The points are quarters of the thumbnail's own size, so they fall into the same quadrants at
  // any scale. In 93 x 70 the upper ones lie 17 rows from the top, which is stored row 70 - 1 - 17
  // = 52.
  for (auto [x, y] : {std::pair{f.width / 4, f.height / 4}, {3 * f.width / 4, f.height / 4},
                      {f.width / 4, 3 * f.height / 4}, {3 * f.width / 4, 3 * f.height / 4}})
    for (int c = 0; c < 3; ++c) q.push_back(f.rows[(size_t(f.height - 1 - y) * f.width + x) * bpp + c]);
  return q;
}

// Twelve values are four quadrants of three colours; fewer on either side means no picture and no
// match. The tolerance of 2 absorbs rounding in scaling and conversion, yet still separates
// neighbouring frames, whose red differs by 7 and green by 11 before wrapping.
bool SameFrame(const Frame& f, const std::string& file, int index) {
  const Quadrants a = ThumbnailQuadrants(f), b = ReferenceQuadrants(file, index);
  if (a.size() != 12 || b.size() != 12) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > 2) return false;
  return true;
}

TEST_F(PlayersTest, ThumbnailsAreTheFramesOfTheirSlotTimes) {
  const std::string clip = Clip();
  CTestGrabber g;
  g.interval = 2 * 400000;  // every second frame
  EXPECT_EQ(g.Open(clip.c_str()), 4 * SEC);
  EXPECT_EQ(g.statuses, (std::vector<std::string>{"Opening...", "Stop"}));
  // The page lays out its slots from the length and the frame duration, so both have to be set
  // before the first page command.
  g.m_page.m_length = g.m_duration;
  g.m_page.m_frameDuration = g.m_frameDuration;
  g.ShowPageAt(10 * 400000, TRUE);  // the aligned page holding frame 10 starts at 0
  ASSERT_TRUE(g.WaitIdle());
  ASSERT_EQ(g.FrameCount(), 15u);
  EXPECT_EQ(g.repaints.load(), 1);
  for (int i = 0; i < 15; ++i) {
    const Frame& f = g.frames[i];
    // 160 x 120 fitted into 120 x 70 keeps the aspect: 93 x 70.
    ASSERT_EQ(f.width, 93);
    ASSERT_EQ(f.height, 70);
    EXPECT_EQ(f.time, i * 2 * 400000) << i;
    EXPECT_TRUE(SameFrame(f, clip, int(f.time / 400000))) << "slot " << i;
    // The frame after it must not match, which shows that the comparison can tell neighbours apart
    // and that the grab is not one frame late.
    EXPECT_FALSE(SameFrame(f, clip, int(f.time / 400000) + 1)) << "slot " << i;
  }
}

TEST_F(PlayersTest, FramesTheGridHoldsAreNotGrabbedAgain) {
  CTestGrabber g;
  g.interval = 400000 * 4;
  g.Open(Clip().c_str());
  g.m_page.m_length = g.m_duration;
  g.m_page.m_frameDuration = g.m_frameDuration;
  // Slots lie four frames apart, at frames 0, 4, ... 56, and the grid claims to hold all fifteen.
  for (int i = 0; i < 15; ++i) g.held.insert(i * 400000 * 4);
  g.ShowFirstPage();
  ASSERT_TRUE(g.WaitIdle());
  EXPECT_EQ(g.FrameCount(), 0u);
  // Half of them held: only the others are taken.
  g.held.clear();
  // Even slots 0 to 14 are eight of the fifteen, which leaves the seven odd ones to be grabbed.
  for (int i = 0; i < 15; i += 2) g.held.insert(i * 400000 * 4);
  g.ShowFirstPage();
  ASSERT_TRUE(g.WaitIdle());
  ASSERT_EQ(g.FrameCount(), 7u);
  for (const Frame& f : g.frames) EXPECT_EQ((f.time / (400000 * 4)) % 2, 1);
}

TEST_F(PlayersTest, EveryFrameDeliversConsecutiveFrames) {
  const std::string clip = Clip();
  CTestGrabber g;
  g.interval = 400000;  // the frame duration: "Every frame"
  g.Open(clip.c_str());
  g.m_page.m_length = g.m_duration;
  g.m_page.m_frameDuration = g.m_frameDuration;
  // A first page is completed and its frames dropped, so that the page checked next is reached
  // from another one and not from a fresh start.
  g.ShowFirstPage();
  ASSERT_TRUE(g.WaitIdle());
  g.frames.clear();
  g.ShowPageAt(30 * 400000, TRUE);  // the aligned page starts at frame 30
  ASSERT_TRUE(g.WaitIdle());
  ASSERT_EQ(g.FrameCount(), 15u);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(g.frames[i].time, (30 + i) * 400000) << i;
    EXPECT_TRUE(SameFrame(g.frames[i], clip, 30 + i)) << i;
  }
  // A single-frame page afterwards takes one frame per slot again.
  g.frames.clear();
  g.interval = 8 * 400000;
  g.ShowFirstPage();
  ASSERT_TRUE(g.WaitIdle());
  // Slots at frames 0, 8, ... 96 make 13; the next would be 104, past the end. Slot 5 is therefore
  // frame 40.
  ASSERT_EQ(g.FrameCount(), 13u);  // 0..96 of 100 frames
  EXPECT_TRUE(SameFrame(g.frames[5], clip, 40));
}

TEST_F(PlayersTest, QuickPageCommandsLeaveOnlyTheLastPageComplete) {
  CTestGrabber g;
  g.interval = 400000;
  g.Open(Clip("long.avi", 8).c_str());
  g.m_page.m_length = g.m_duration;
  g.m_page.m_frameDuration = g.m_frameDuration;
  g.interval = 2 * 400000;
  // The commands follow one another without waiting, so a page may be replaced while its frames
  // are still being taken.
  g.ShowFirstPage();
  g.ShowNextPage();
  g.ShowNextPage();
  g.ShowNextPage();
  ASSERT_TRUE(g.WaitIdle());
  // A page spans 15 x 2 = 30 frames, so three pages on the start is frame 90 of 200, and the page
  // is full.
  EXPECT_EQ(g.m_page.FirstSlotTime(), 3 * 15 * 2 * 400000);
  // Frames of the earlier pages may or may not have been delivered and are left out. A set counts
  // a time once even if it was delivered twice.
  std::set<LONGLONG> last;
  for (const Frame& f : g.frames)
    if (f.time >= 3 * 15 * 2 * 400000) last.insert(f.time);
  EXPECT_EQ(last.size(), 15u);
}

TEST_F(PlayersTest, PageCommandsWithoutAGraphStillLayOutTheirPages) {
  CTestGrabber g;  // never opened: no graph
  g.m_duration = 130 * SEC;
  g.m_page.m_length = g.m_duration;
  g.m_page.m_frameDuration = 400000;
  g.interval = 4 * SEC;
  g.ShowLastPage();  // (130 / 60) x 60 s
  ASSERT_TRUE(g.WaitIdle());
  EXPECT_EQ(g.m_page.FirstSlotTime(), 120 * SEC);
  // From 120 s at 4 s apart, the slots at 120, 124 and 128 s lie before the end at 130 s.
  EXPECT_EQ(g.m_page.GetCount(), 3);
  EXPECT_TRUE(g.IsLastPage());
  EXPECT_EQ(g.positions.back(), 120 * SEC);
  g.ShowPreviousPage();
  ASSERT_TRUE(g.WaitIdle());
  // One page spans 15 x 4 = 60 s, so the page before 120 s starts at 60 s.
  EXPECT_EQ(g.GetPageStart(), 60 * SEC);
  // "All" on 30 s: slots every 2 s.
  g.m_duration = g.m_page.m_length = 30 * SEC;
  g.interval = 30 * SEC;
  g.ShowFirstPage();
  ASSERT_TRUE(g.WaitIdle());
  EXPECT_EQ(g.m_page.GetCount(), 15);
  EXPECT_EQ(g.m_page[1]->m_time, 2 * SEC);
  // Without a graph the pages and positions are still worked out, but nothing can be delivered.
  EXPECT_EQ(g.FrameCount(), 0u);
}

}  // namespace
