// A conversion run in the Status dialog with the real engine, the filter
// libraries registered in a registry of the test's own: the progress messages
// in their order, Close inside a clip, thumbnails of the written clips.
#include "job_test_support.h"
#include "media_engine.h"
#include "option_records.h"
#include "progress_dialogs.h"
#include "progress_protocol.h"
#include "registration_fixture.h"

#include <mfc/testing.h>

namespace seams = selvane::mfc::testing;
namespace fs = std::filesystem;
using namespace jobtest;

namespace {

// Logs the job messages as short text lines while the real dialog still handles them, and can
// press Close at a chosen point. The log is filled on the dialog's thread and read by the tests
// after DoModal has returned.
class CRecordingStatusDialog : public CStatusDialog {
public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The range test takes in every message number from WM_JOB_SETRANGE to WM_JOB_FINISHED; one
    // without a case of its own is logged as "finished".
    if (message >= WM_JOB_SETRANGE && message <= WM_JOB_FINISHED) {
      std::string entry;
      switch (message) {
        case WM_JOB_SETRANGE: entry = "range " + std::to_string(wParam); break;
        case WM_JOB_RESETPOS: entry = "reset " + std::to_string(wParam); break;
        case WM_JOB_SETPOS: entry = "pos " + std::to_string(wParam); break;
        case WM_JOB_SETFIELD: entry = "field " + std::to_string(wParam); break;
        default: entry = "finished"; break;
      }
      // Only the clip totals are logged with their number, because for the clip's own progress the
      // parameter is a pointer.
      if (message == WM_JOB_SETRANGE && wParam == JOB_FIELD_CLIPS) entry += " " + std::to_string(lParam);
      if (message == WM_JOB_SETPOS && wParam == JOB_FIELD_CLIPS) {
        entry += " " + std::to_string(lParam);
        // The cancel happens while the message is being handled, before the base class sees it, so
        // the stop request is made at exactly this clip count.
        if (lParam == closeAfterClips) OnCancel();
      }
      if (message == WM_JOB_SETFIELD && wParam == JOB_FIELD_CLIP_NUMBER) clip = static_cast<int>(lParam);
      // The clip number field comes before the positions of its clip, so `clip` is current here.
      // Positions repeat within a clip, and `closed` limits the cancel to the first of them.
      if (message == WM_JOB_SETFIELD && wParam == JOB_FIELD_POSITION && clip == closeInClip && !closed) {
        closed = true;
        OnCancel();
      }
      // The text is copied at once, since the pointer need only hold while the message is handled.
      if (message == WM_JOB_SETFIELD && wParam == JOB_FIELD_STATUS) entry += " " + std::string(reinterpret_cast<const char*>(lParam));
      log.push_back(entry);
    }
    return CStatusDialog::WindowProc(message, wParam, lParam);
  }
  std::vector<std::string> log;
  // With -1 neither trigger matches a real count or clip number, so the run goes to its end.
  LPARAM closeAfterClips = -1;
  int closeInClip = -1;
  int clip = 0;
  bool closed = false;
};

class ConversionDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    // Message boxes are captured instead of shown, so a failing job cannot leave the test waiting
    // for a click.
    seams::EnableMessageBoxSeam();
    ASSERT_TRUE(libs.ok) << libs.output;
    source = dir.File("src.avi");
    out = dir.File("out") + "/";
    fs::create_directory(out);
    ASSERT_TRUE(MakeClip(source, 6, 120, 120, 120));
    job.strSource = source;
    job.strDestination = out;
    job.nOutputKind = OUTPUT_AVI;
    job.bIncludeAudio = TRUE;
    job.bIncludeVideo = TRUE;
    // A source of length 6 split every 2 gives the three clips that the expected lists rely on.
    job.bSplitEveryRange = TRUE;
    job.nSplitLength = 2;
    job.nTargetFrameDuration = TARGET_FRAME_DURATION;
    job.strAudioCodec = "No compressed (PCM)";
    job.strVideoCodec = "Uncompressed (RGB)";
  }
  void TearDown() override { seams::ResetSeams(); }
  // Declared before the engine, so the libraries are registered before it is constructed and stay
  // so until it is destroyed.
  RegisteredLibraries libs{{"libstillpress.so", "libresizer.so", "libsonovert.so", "libmux.so", "libtintwell.so",
                            "libcadencer.so", "libsoundbaler.so"}};
  TempDir dir;
  std::string source, out;
  tag_JobRequest job;
  CMediaEngine engine;
};

// Only the outline: the per-pass position and byte messages vary with timing.
std::vector<std::string> Outline(const std::vector<std::string>& log) {
  // Searching backwards from position 0 can match only at the start, so each field entry is
  // dropped whatever follows its number; "pos 1003" is logged without a value and compared whole.
  std::vector<std::string> kept;
  for (const auto& e : log)
    if (e.rfind("field 1008", 0) != 0 && e.rfind("field 1009", 0) != 0 && e.rfind("field 1017", 0) != 0 &&
        e.rfind("field 1018", 0) != 0 && e != "pos 1003")
      kept.push_back(e);
  return kept;
}

}  // namespace

TEST_F(ConversionDialogTest, MessagesComeInTheirOrderAndEveryClipIsWhole) {
  CRecordingStatusDialog dialog;
  dialog.m_pJob = &job;
  dialog.m_pEngine = &engine;
  // A failed job then ends the dialog by itself, and DoModal returns to the checks.
  dialog.m_bEndOnWorkerFailure = TRUE;
  dialog.DoModal();
  // Each captured box is reported with its text, which shows the cause before the comparisons
  // below fail.
  for (const auto& call : seams::TakeMessageBoxCalls()) ADD_FAILURE() << call.text;
  EXPECT_FALSE(dialog.m_bFailed);
  std::vector<std::string> expected = {"field 1020 Opening...", "field 1001", "range 1002 3"};
  // Each clip must announce its fields before its progress range, then its file name, and count as
  // done last.
  for (int i = 0; i < 3; ++i) {
    const std::string name = "src00" + std::to_string(i) + ".avi";
    for (const char* e : {"field 1005", "field 1012", "field 1013", "field 1006", "field 1007", "range 1003"})
      expected.push_back(e);
    expected.push_back("field 1020 " + name);
    expected.push_back("pos 1002 " + std::to_string(i + 1));
  }
  expected.push_back("finished");
  EXPECT_EQ(Outline(dialog.log), expected);
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"src000.avi", "src001.avi", "src002.avi"}));
  // Has ffmpeg decode the whole file and discard the result; it prints errors only, so empty
  // output means the clip is whole.
  for (const auto& f : Listing(out))
    EXPECT_EQ(Capture("ffmpeg -nostdin -v error -i " + Quote(out + f) + " -f null - 2>&1"), "") << f;
}

// Both stops must end alike: the first clip counted, the second begun and its file kept whole but
// not counted, the third never begun.
TEST_F(ConversionDialogTest, CloseBetweenOrInsideClipsLeavesWholeFilesAndNoError) {
  for (bool inside : {false, true}) {
    // Both passes share one folder, so the first pass's files must go before the second is
    // counted. The dialog is new each time because its closing flag stays set, while the engine is
    // reused, so an old stop request must not halt the second pass.
    fs::remove_all(out);
    fs::create_directory(out);
    CRecordingStatusDialog dialog;
    dialog.m_pJob = &job;
    dialog.m_pEngine = &engine;
    if (inside) dialog.closeInClip = 2;
    else dialog.closeAfterClips = 1;
    dialog.DoModal();
    SCOPED_TRACE(inside ? "inside the second clip" : "after the first clip");
    EXPECT_TRUE(dialog.WasStopped());
    EXPECT_FALSE(dialog.m_bFailed);
    EXPECT_TRUE(seams::TakeMessageBoxCalls().empty());
    EXPECT_EQ(dialog.log.back(), "finished");
    EXPECT_EQ(std::count(dialog.log.begin(), dialog.log.end(), "pos 1002 1"), 1);
    EXPECT_EQ(std::count(dialog.log.begin(), dialog.log.end(), "pos 1002 2"), 0);
    EXPECT_EQ(std::count(dialog.log.begin(), dialog.log.end(), "field 1005"), 2);  // no third clip
    const auto files = Listing(out);
    EXPECT_EQ(files.size(), 2u);
    for (const auto& f : files)
      EXPECT_EQ(Capture("ffmpeg -nostdin -v error -i " + Quote(out + f) + " -f null - 2>&1"), "") << f;
  }
}

// Each clip must get a PNG of the same base name beside it, making six files from three clips.
TEST_F(ConversionDialogTest, AThumbnailOfEveryWrittenClip) {
  tag_ImageSettings image;  // from the written clip
  engine.m_imageSettings = image;
  job.bThumbnail = TRUE;
  job.strImageFormat = "PNG";
  CStatusDialog dialog;
  dialog.m_pJob = &job;
  dialog.m_pEngine = &engine;
  dialog.m_bEndOnWorkerFailure = TRUE;
  dialog.DoModal();
  EXPECT_FALSE(dialog.m_bFailed);
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"src000.avi", "src000.png", "src001.avi", "src001.png",
                                                    "src002.avi", "src002.png"}));
  // Reading the picture shows that the middle thumbnail can be decoded and has the expected width,
  // not merely that its file exists.
  EXPECT_EQ(ReadImage(out + "src001.png").width, 160);
}
