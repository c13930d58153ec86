// The progress dialogs, headless, driven as a user and a job drive them.
#include "media_engine.h"
#include "progress_dialogs.h"
#include "progress_dialogs_resource.h"
#include "progress_protocol.h"

#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace seams = selvane::mfc::testing;
namespace fs = std::filesystem;

namespace {

// The buffer starts zeroed, so a lookup that writes nothing reads as an empty string and the
// comparison fails with a clear difference. Text beyond 1023 characters is cut.
std::string Text(HWND dialog, int id) {
  char buffer[1024] = {0};
  ::GetDlgItemText(dialog, id, buffer, sizeof buffer);
  return buffer;
}

std::string Caption(HWND window) {
  char buffer[256] = {0};
  ::GetWindowText(window, buffer, sizeof buffer);
  return buffer;
}

// FALSE in wParam asks for the upper limit of the range; TRUE would return the lower one.
int BarRange(HWND dialog, int id) { return int(::SendMessage(::GetDlgItem(dialog, id), PBM_GETRANGE, FALSE, 0)); }
int BarPos(HWND dialog, int id) { return int(::SendMessage(::GetDlgItem(dialog, id), PBM_GETPOS, 0, 0)); }

// SendMessage returns only after the window has handled the message, even when the caller is on
// the worker thread. A check placed right after the call therefore sees the updated controls.
void SetField(HWND w, WPARAM code, LPARAM value) { ::SendMessage(w, WM_JOB_SETFIELD, code, value); }
// The value travels as a pointer to this function's own parameter. That works only because the
// send is synchronous: a posted message would find the double already gone.
void SetSeconds(HWND w, WPARAM code, double seconds) { SetField(w, code, reinterpret_cast<LPARAM>(&seconds)); }

// Pumps messages while it waits, because a worker blocked in SendMessage can only go on when this
// thread handles its message. It gives up silently after 2000 rounds, so callers must check the
// outcome themselves.
void WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) AfxPumpMessages(5);
}

// Holds the job record and engine that the dialogs are pointed at. Both are new for each test but
// shared by every Run within one test, so state such as m_nStop carries over from one dialog to
// the next.
class ProgressDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
  }
  void TearDown() override {
    // The hook holds a reference to a dialog that was local to the test body and is gone by now,
    // so it must not stay installed.
    seams::SetModalHook(nullptr);
    seams::ResetSeams();
  }
  // Connects the dialog to the fixture's job and engine, then blocks in DoModal. The routine plays
  // the job on the worker while the optional hook plays the user on the dialog's side. Callers
  // that pass a lambda as hook must name Dialog explicitly, since the compiler cannot deduce it
  // from a lambda through std::function.
  template <typename Dialog>
  INT_PTR Run(Dialog& dialog, JobRoutine routine, std::function<void(Dialog&)> hook = nullptr) {
    dialog.m_pJob = &job;
    dialog.m_pEngine = &engine;
    dialog.m_jobRoutine = std::move(routine);
    // The address check keeps the hook from acting on some other modal dialog. The hook is
    // captured by copy, the dialog by reference, which holds because DoModal returns before the
    // caller's dialog is destroyed.
    seams::SetModalHook([&dialog, hook](CDialog& d) {
      if (&d == &dialog && hook) hook(dialog);
    });
    return dialog.DoModal();
  }
  tag_JobRequest job;
  CMediaEngine engine;
};

}  // namespace

TEST_F(ProgressDialogTest, StatusDialogShowsTheJobsFieldsAndScalesTheClipBar) {
  CStatusDialog dialog;
  std::vector<std::string> seen;
  // The routine fills seen through a reference. Reading it after Run is sound because DoModal does
  // not return until the worker has ended.
  const INT_PTR result = Run(dialog, [&](CMediaEngine&, tag_JobRequest&, HWND w) {
    // Before any value arrives.
    EXPECT_EQ(Text(w, IDC_MEDIA_LENGTH), "Media length: ");
    EXPECT_EQ(Text(w, IDC_CLIP_START), "Start: 00:00:00.000");
    EXPECT_EQ(Text(w, IDC_CLIP_STOP), "Finished: 00:00:00.000");
    EXPECT_EQ(Text(w, IDC_CLIP_NUMBER), "Clip creating 0 of 0 (0%)");
    EXPECT_EQ(Text(w, IDC_WRITTEN_VIDEO), "Written Video:\t0 (KB)");
    EXPECT_EQ(Text(w, IDC_CREATING), "Creating (0%):");

    const char* opening = "Opening...";
    SetField(w, JOB_FIELD_STATUS, reinterpret_cast<LPARAM>(opening));
    EXPECT_EQ(Caption(w), "Status - Opening...");
    SetSeconds(w, JOB_FIELD_MEDIA_LENGTH, 25.0);
    EXPECT_EQ(Text(w, IDC_MEDIA_LENGTH), "Media length: 00:00:25.000");
    ::SendMessage(w, WM_JOB_SETRANGE, JOB_FIELD_CLIPS, 4);
    EXPECT_EQ(BarRange(w, IDC_TOTAL_PROGRESS), 4);
    SetField(w, JOB_FIELD_CLIP_NUMBER, 3);
    // The percentage counts clips already finished, not the one in progress: (3 - 1) / 4 = 50%.
    EXPECT_EQ(Text(w, IDC_CLIP_NUMBER), "Clip creating 3 of 4 (50%)");
    SetSeconds(w, JOB_FIELD_CLIP_START, 20.0);
    SetSeconds(w, JOB_FIELD_CLIP_STOP, 22.0);
    EXPECT_EQ(Text(w, IDC_CLIP_START), "Start: 00:00:20.000");
    EXPECT_EQ(Text(w, IDC_CLIP_STOP), "Finished: 00:00:22.000");
    const char* path = "/a/very/long/folder/name/that/will/not/fit/in/the/label/at/all/src002.avi";
    SetField(w, JOB_FIELD_OUTPUT_PATH, reinterpret_cast<LPARAM>(path));
    const std::string shown = Text(w, IDC_OUTPUT_PATH);
    // A path too wide for the label is shortened with an ellipsis, so only the shape of the result
    // is checked, not the exact cut.
    EXPECT_LT(shown.size(), std::string(path).size());
    EXPECT_NE(shown.find("..."), std::string::npos) << shown;
    SetSeconds(w, JOB_FIELD_CLIP_LENGTH, 2.0);
    EXPECT_EQ(Text(w, IDC_CLIP_LENGTH), "Media Clip length: 00:00:02.000");

    // A 2-second clip: 20,000 steps held at 10,000; at 1 s the bar is half way.
    LONGLONG length = 20000000, position = 10000000;
    ::SendMessage(w, WM_JOB_SETRANGE, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&length));
    // 20000000 / 1000 would be 20,000 steps, which is over the limit of 10,000.
    EXPECT_EQ(BarRange(w, IDC_CLIP_PROGRESS), 10000);
    // Setting the range begins a new clip, so the written count goes back to zero.
    EXPECT_EQ(Text(w, IDC_WRITTEN), "Written:\t0 (KB)");
    ::SendMessage(w, WM_JOB_SETPOS, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&position));
    // Once the range is capped, the position is scaled by the clip's length: 10000000 / 20000000 *
    // 10000 = 5000. Plain division by 1000 would give 10,000, a full bar at half time.
    EXPECT_EQ(BarPos(w, IDC_CLIP_PROGRESS), 5000);
    SetSeconds(w, JOB_FIELD_POSITION, 1.0);
    EXPECT_EQ(Text(w, IDC_POSITION), "Position: 00:00:01.000");
    EXPECT_EQ(Text(w, IDC_CREATING), "Creating (50%):");
    SetField(w, JOB_FIELD_WRITTEN, 3000);
    // Bytes become whole kilobytes, rounded down: 3000 / 1024 is 2.9, shown as 2.
    EXPECT_EQ(Text(w, IDC_WRITTEN), "Written:\t2 (KB)");
    SetField(w, JOB_FIELD_WRITTEN, LPARAM(6000000000LL));  // beyond 32 bits
    // 6000000000 / 1024 is exactly 5859375. A count cut to 32 bits on the way would show a much
    // smaller number.
    EXPECT_EQ(Text(w, IDC_WRITTEN), "Written:\t5859375 (KB)");
    SetField(w, JOB_FIELD_WRITTEN_VIDEO, 2048);
    SetField(w, JOB_FIELD_WRITTEN_AUDIO, 1024);
    EXPECT_EQ(Text(w, IDC_WRITTEN_VIDEO), "Written Video:\t2 (KB)");
    EXPECT_EQ(Text(w, IDC_WRITTEN_AUDIO), "Written Audio:\t1 (KB)");

    // A half-second clip: 5,000 steps, the bar is the position / 1000.
    length = 5000000;
    position = 2500000;
    ::SendMessage(w, WM_JOB_SETRANGE, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&length));
    EXPECT_EQ(BarRange(w, IDC_CLIP_PROGRESS), 5000);
    // The new range also clears what the previous clip left behind. The position label goes blank
    // instead of showing zero, while the audio count drops from 1 to 0.
    EXPECT_EQ(Text(w, IDC_POSITION), "Position: ");
    EXPECT_EQ(Text(w, IDC_WRITTEN_AUDIO), "Written Audio:\t0 (KB)");
    ::SendMessage(w, WM_JOB_SETPOS, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&position));
    // Under the cap there is no scaling: 2500000 / 1000 = 2500 of 5000 steps.
    EXPECT_EQ(BarPos(w, IDC_CLIP_PROGRESS), 2500);
    // A clip of no length moves nothing.
    length = 0;
    ::SendMessage(w, WM_JOB_SETRANGE, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&length));
    ::SendMessage(w, WM_JOB_SETPOS, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&position));
    // The position still holds 2500000 here, so this covers scaling against a zero length: the bar
    // must stay at 0 and nothing may divide by it.
    EXPECT_EQ(BarPos(w, IDC_CLIP_PROGRESS), 0);

    ::SendMessage(w, WM_JOB_SETPOS, JOB_FIELD_CLIPS, 3);
    EXPECT_EQ(BarPos(w, IDC_TOTAL_PROGRESS), 3);
    ::SendMessage(w, WM_JOB_RESETPOS, JOB_FIELD_CLIPS, 0);
    EXPECT_EQ(BarPos(w, IDC_TOTAL_PROGRESS), 0);

    // Only the exact text "Done" brings back the bare caption. The lower-case "done" is treated as
    // any other status, so the match is case-sensitive.
    for (const char* status : {"Done", "done", "src001.avi"}) {
      SetField(w, JOB_FIELD_STATUS, reinterpret_cast<LPARAM>(status));
      seen.push_back(Caption(w));
    }
    ::SendMessage(w, WM_JOB_FINISHED, 0, 0);
  });
  // A job that ends normally gives IDCANCEL too, so the result alone cannot tell completion from a
  // user's Close. WasStopped and m_bFailed carry that difference.
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(seen, (std::vector<std::string>{"Status", "Status - done", "Status - src001.avi"}));
  EXPECT_FALSE(dialog.m_bFailed);
  EXPECT_TRUE(seams::TakeMessageBoxCalls().empty());
}

TEST_F(ProgressDialogTest, CloseAsksTheJobToStopOnceAndTheDialogEndsWhenItHas) {
  // The first round closes the status dialog with its button, the second closes the image dialog
  // with the window's close box. Both ways must lead to the same stop request.
  for (bool image : {false, true}) {
    std::atomic<int> polls{0};
    auto routine = [&](CMediaEngine& e, tag_JobRequest&, HWND w) {
      while (!e.m_nStop) {
        ++polls;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a second Close comes meanwhile
      ::SendMessage(w, WM_JOB_FINISHED, 0, 0);
    };
    auto closeTwice = [&](CJobDialogBase& d) {
      // Waiting for a few polls proves that the job is inside its loop, so Close reaches a running
      // job and not one yet to start.
      WaitFor([&] { return polls > 3; });
      if (image) seams::CloseBox(d.m_hWnd);
      else seams::Click(::GetDlgItem(d.m_hWnd, IDCANCEL));
      AfxPumpMessages(5);
      EXPECT_TRUE(::IsWindow(d.m_hWnd));  // still open, waiting for the job
      seams::Click(::GetDlgItem(d.m_hWnd, IDCANCEL));
    };
    // The first round leaves the flag at 1 in the shared engine. Still set, it would let the
    // second routine skip its loop and never count a poll.
    engine.m_nStop = 0;
    if (image) {
      CImageProgressDialog dialog;
      EXPECT_EQ(Run<CImageProgressDialog>(dialog, routine, closeTwice), IDCANCEL);
      EXPECT_TRUE(dialog.WasStopped());
    } else {
      CStatusDialog dialog;
      EXPECT_EQ(Run<CStatusDialog>(dialog, routine, closeTwice), IDCANCEL);
      EXPECT_TRUE(dialog.WasStopped());
    }
    // Two presses of Close must leave the flag at 1, not 2.
    EXPECT_EQ(engine.m_nStop, 1);
  }
}

TEST_F(ProgressDialogTest, AFailureTheJobEndedTheDialogForIsShownAfterwardsAndTheDialogOutlivesTheWorker) {
  // E_FAIL shows the message alone, while another code adds its description and hex value on a
  // second line. The status dialog's box carries the error icon; the image dialog's does not.
  struct Case {
    bool image;
    HRESULT hr;
    const char* message;
    UINT type;
  } cases[] = {
      {false, E_FAIL, "Could not run process.", MB_OK | MB_ICONHAND},
      {false, E_NOTIMPL, "Graph failed.\nNot implemented. (0x80004001).", MB_OK | MB_ICONHAND},
      {true, E_FAIL, "Could not run process.", MB_OK},
  };
  for (const auto& c : cases) {
    auto routine = [&](CMediaEngine&, tag_JobRequest&, HWND w) {
      ::SendMessage(w, WM_JOB_FINISHED, 0, 0);
      // The dialog has ended; the failure reaches the worker later.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      throw new tag_ErrorDesk(c.hr, c.hr == E_FAIL ? "Could not run process." : "Graph failed");
    };
    INT_PTR result;
    // Copied out because each dialog lives only inside its branch.
    int failed;
    if (c.image) {
      CImageProgressDialog dialog;
      result = Run<CImageProgressDialog>(dialog, routine);
      failed = dialog.m_bFailed;
    } else {
      CStatusDialog dialog;
      result = Run<CStatusDialog>(dialog, routine);
      failed = dialog.m_bFailed;
    }
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(failed, 1);  // DoModal came back only after the worker had ended
    // Taking the calls must also empty the record, or the second case would find two entries
    // instead of one.
    const auto calls = seams::TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, c.message);
    EXPECT_EQ(calls[0].type, c.type);
  }
}

TEST_F(ProgressDialogTest, AFailureWithoutTheEndMessageLeavesTheDialogOpenUntilClose) {
  CStatusDialog dialog;
  bool openAfterMessage = false;
  const INT_PTR result = Run<CStatusDialog>(
      dialog, [](CMediaEngine&, tag_JobRequest&, HWND) { throw 42; },
      [&](CStatusDialog& d) {
        WaitFor([&] { return d.m_bFailed == 1; });
        // Pumps further after the failure is flagged, giving the dialog a chance to close itself
        // if it were going to. Only then is it checked for being open.
        AfxPumpMessages(20);
        openAfterMessage = ::IsWindow(d.m_hWnd);
        seams::Click(::GetDlgItem(d.m_hWnd, IDCANCEL));  // ends at once
      });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_TRUE(openAfterMessage);
  auto calls = seams::TakeMessageBoxCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Unknown error.");
  EXPECT_EQ(calls[0].type, UINT(MB_OK | MB_ICONHAND));

  // Run for the command line: nobody presses Close, the dialog ends by itself.
  CImageProgressDialog image;
  // Without this flag the Run below would never return, since it passes no hook and the routine
  // sends no finished message.
  image.m_bEndOnWorkerFailure = TRUE;
  EXPECT_EQ(Run<CImageProgressDialog>(image, [](CMediaEngine&, tag_JobRequest&, HWND) {
              throw new tag_ErrorDesk(E_FAIL, "Setting current stream failed.");
            }),
            IDCANCEL);
  EXPECT_EQ(image.m_bFailed, 1);
  calls = seams::TakeMessageBoxCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].type, UINT(MB_OK));
}

TEST_F(ProgressDialogTest, TheWorkerRunsOnItsOwnCopyOfTheJob) {
  job.strSource = "/media/in.avi";
  CStatusDialog dialog;
  std::string seenSource;
  // Orders the two threads: the worker reads its source only after the caller's record has been
  // overwritten, so a shared record would show up as a string of x's.
  std::atomic<bool> changed{false};
  Run<CStatusDialog>(
      dialog,
      [&](CMediaEngine&, tag_JobRequest& copy, HWND w) {
        while (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seenSource = copy.strSource;
        ::SendMessage(w, WM_JOB_FINISHED, 0, 0);
      },
      [&](CStatusDialog&) {
        AfxPumpMessages(20);
        job.strSource.assign(100, 'x');  // the caller's record changes under the running job
        changed = true;
      });
  EXPECT_EQ(seenSource, "/media/in.avi");
}

TEST_F(ProgressDialogTest, ImageDialogShowsItsShareOfImages) {
  CImageProgressDialog dialog;
  Run(dialog, [&](CMediaEngine&, tag_JobRequest&, HWND w) {
    EXPECT_EQ(Text(w, IDC_IMAGE_STATUS), "Image creating (0%)");
    ::SendMessage(w, WM_JOB_SETRANGE, JOB_FIELD_IMAGES, 7);
    EXPECT_EQ(BarRange(w, IDC_TOTAL_PROGRESS), 7);
    ::SendMessage(w, WM_JOB_SETPOS, JOB_FIELD_IMAGES, 3);
    // 3 / 7 is 42.86%, rounded down to 42. Unlike the clip number, the position counts finished
    // images, so nothing is subtracted.
    EXPECT_EQ(Text(w, IDC_IMAGE_STATUS), "Image creating (42%)");
    EXPECT_EQ(BarPos(w, IDC_TOTAL_PROGRESS), 3);
    const char* file = "/media/clips/holiday.avi";
    SetField(w, JOB_FIELD_CURRENT_FILE, reinterpret_cast<LPARAM>(file));
    EXPECT_EQ(Text(w, IDC_CURRENT_FILE), file);
    ::SendMessage(w, WM_JOB_RESETPOS, JOB_FIELD_IMAGES, 0);
    EXPECT_EQ(BarPos(w, IDC_TOTAL_PROGRESS), 0);
    ::SendMessage(w, WM_JOB_FINISHED, 0, 0);
  });
  EXPECT_FALSE(dialog.m_bFailed);
}

TEST_F(ProgressDialogTest, StatusDialogMidJobAsAPicture) {
  const std::string folder = SELVANE_TEST_OUTPUT_DIR;
  fs::create_directories(folder);
  const std::string png = folder + "/status_dialog_mid_job.png";
  // A handshake between the threads. The worker sets 1 when all fields are filled and the hook
  // sets 2 once the image is saved; without the wait for 2 the dialog could end before the
  // capture.
  std::atomic<int> stage{0};
  CStatusDialog dialog;
  Run<CStatusDialog>(
      dialog,
      [&](CMediaEngine&, tag_JobRequest&, HWND w) {
        const char* opening = "src001.avi";
        SetSeconds(w, JOB_FIELD_MEDIA_LENGTH, 25.0);
        ::SendMessage(w, WM_JOB_SETRANGE, JOB_FIELD_CLIPS, 3);
        ::SendMessage(w, WM_JOB_SETPOS, JOB_FIELD_CLIPS, 1);
        SetField(w, JOB_FIELD_CLIP_NUMBER, 2);
        SetSeconds(w, JOB_FIELD_CLIP_START, 10.0);
        SetSeconds(w, JOB_FIELD_CLIP_STOP, 20.0);
        const char* path = "/home/user/Files/src001.avi";
        SetField(w, JOB_FIELD_OUTPUT_PATH, reinterpret_cast<LPARAM>(path));
        SetSeconds(w, JOB_FIELD_CLIP_LENGTH, 10.0);
        // Matches the seconds sent below: 4.2 of 10 s is 42%. The range is capped at 10,000, which
        // puts the bar at 4200.
        LONGLONG length = 100000000, position = 42000000;
        ::SendMessage(w, WM_JOB_SETRANGE, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&length));
        SetField(w, JOB_FIELD_STATUS, reinterpret_cast<LPARAM>(opening));
        SetSeconds(w, JOB_FIELD_POSITION, 4.2);
        ::SendMessage(w, WM_JOB_SETPOS, JOB_FIELD_CLIP_PROGRESS, reinterpret_cast<LPARAM>(&position));
        SetField(w, JOB_FIELD_WRITTEN, 1843200);
        SetField(w, JOB_FIELD_WRITTEN_VIDEO, 1500000);
        // Video and audio add up to the total: 1500000 + 343200 = 1843200.
        SetField(w, JOB_FIELD_WRITTEN_AUDIO, 343200);
        stage = 1;
        while (stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ::SendMessage(w, WM_JOB_FINISHED, 0, 0);
      },
      [&](CStatusDialog& d) {
        WaitFor([&] { return stage == 1; });
        // Extra pumping lets pending paint messages through before the window is captured.
        AfxPumpMessages(20);
        EXPECT_TRUE(seams::SaveWindowImage(d.m_hWnd, png.c_str()));
        stage = 2;
      });
  // Needs pngcheck on the path. It exits with 0 only for a well-formed PNG, so this tests the
  // file's structure, not what the picture shows.
  EXPECT_EQ(std::system(("pngcheck -q '" + png + "'").c_str()), 0);
}

// ---------------------------------------------------------------- folder road

#include "job_test_support.h"

namespace {

// Records the job's messages as the dialog receives them.
class CRecordingImageDialog : public CImageProgressDialog {
public:
  // Logs each job message, then passes it on to the base class, which still has to update the bar
  // and end the dialog. The log is filled during DoModal and read after it.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_JOB_SETRANGE && message <= WM_JOB_FINISHED) {
      // Indexed by the distance from WM_JOB_SETRANGE, so the names must keep the order of the
      // message numbers. A new message in that range needs an entry here.
      const char* names[] = {"range", "reset", "pos", "field", "?", "finished"};
      // The lParam of a field message can be a pointer, which differs from run to run, so 0 is
      // logged in its place.
      log.push_back(std::string(names[message - WM_JOB_SETRANGE]) + " " + std::to_string(wParam) + " " +
                    std::to_string(message == WM_JOB_SETFIELD ? 0 : lParam));
      // Cancels while the worker is still blocked in SendMessage for this position. The stop
      // request is thus in place before the job goes on, which makes the point of stopping
      // repeatable without any sleeps.
      if (message == WM_JOB_SETPOS && lParam == closeAfter) OnCancel();
    }
    return CImageProgressDialog::WindowProc(message, wParam, lParam);
  }
  std::vector<std::string> log;
  // The default of -1 matches none of the positions the job reports, so the dialog is not closed
  // early.
  LPARAM closeAfter = -1;
};

}  // namespace

TEST_F(ProgressDialogTest, FolderJobReportsEachFileAndStopsAfterTheFileItIsOnWhenClosed) {
  jobtest::TempDir dir;
  const std::string media = dir.File("media"), out = dir.File("out");
  fs::create_directory(media);
  fs::create_directory(out);
  for (const char* name : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(jobtest::MakeClip(media + "/" + name + ".avi", 0.5, 90, 90, 90, 64, 48));
  job.nImageSource = 1;
  job.strMediaFolder = media;
  job.strImageDestination = out;
  job.strImageFormat = "BMP";
  // Here the engine's own image job runs instead of a scripted routine, so the logs below check
  // the messages it really sends.
  auto routine = [](CMediaEngine& e, tag_JobRequest& j, HWND w) { e.RunImageJob(j, w); };

  CRecordingImageDialog whole;
  // Run takes the recording dialog as its base type. WindowProc is virtual, so the messages are
  // still recorded.
  EXPECT_EQ(Run<CImageProgressDialog>(whole, routine), IDCANCEL);
  // The bar is reset after the last file and before the finished message, both in a full run and
  // in a stopped one.
  EXPECT_EQ(whole.log, (std::vector<std::string>{"range 1014 5", "pos 1014 1", "pos 1014 2", "pos 1014 3",
                                                 "pos 1014 4", "pos 1014 5", "reset 1014 0", "finished 0 0"}));
  EXPECT_EQ(jobtest::Listing(out).size(), 5u);

  // Close while the third file is made: it is finished, no further file starts.
  fs::remove_all(out);
  // Starting from an empty folder means the final listing can contain only images made by the
  // stopped run.
  fs::create_directory(out);
  CRecordingImageDialog closed;
  closed.closeAfter = 2;
  EXPECT_EQ(Run<CImageProgressDialog>(closed, routine), IDCANCEL);
  EXPECT_TRUE(closed.WasStopped());
  EXPECT_EQ(closed.log, (std::vector<std::string>{"range 1014 5", "pos 1014 1", "pos 1014 2", "reset 1014 0",
                                                  "finished 0 0"}));
  // Three files but only two positions in the log: the file under way when Close came is completed
  // without being reported.
  EXPECT_EQ(jobtest::Listing(out), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
  EXPECT_TRUE(seams::TakeMessageBoxCalls().empty());
}
