// The main dialog and its pages, driven by control id as a user would:
// output kinds and codecs, the thumbnail page, validation messages, the
// question for a missing destination, the length units and the probing of
// the source. Sources are made with the ffmpeg tool.
#include "job_test_support.h"
#include "main_dialog.h"
#include "main_resource.h"
#include "settings_table.h"

#include <mfc/testing.h>

#include <fstream>
#include <functional>
#include <map>

namespace seams = selvane::mfc::testing;
namespace fs = std::filesystem;
using namespace jobtest;

namespace {

// Settings kept in memory; a missing value gives the table's default.
class CMemoryProfile : public CSettingsProfile {
public:
  int GetInt(const char* name, int def) override { return ints.count(name) ? ints[name] : def; }
  std::string GetString(const char* name, const char* def) override {
    return texts.count(name) ? texts[name] : std::string(def ? def : "");
  }
  void WriteInt(const char* name, int value) override { ints[name] = value; }
  void WriteString(const char* name, const std::string& value) override { texts[name] = value; }
  std::map<std::string, int> ints;
  std::map<std::string, std::string> texts;
};

// Records the job a run would start instead of running it.
class CRecordingMainDialog : public CMainDialog {
public:
  void RunStatusDialog(tag_JobRequest& job) override { runs.push_back(job); }
  void RunImageProgressDialog(tag_JobRequest& job) override { runs.push_back(job); }
  std::vector<tag_JobRequest> runs;
};

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
HWND Page(CDialog& page, int id) { return GetDlgItem(page.m_hWnd, id); }
bool Enabled(HWND h) { return IsWindowEnabled(h) != FALSE; }
bool Visible(HWND h) { return IsWindowVisible(h) != FALSE; }
bool Checked(HWND h) { return SendMessage(h, BM_GETCHECK, 0, 0) == BST_CHECKED; }
int Selection(HWND combo) { return static_cast<int>(SendMessage(combo, CB_GETCURSEL, 0, 0)); }

std::string SelectedText(HWND combo) {
  const int index = Selection(combo);
  if (index < 0) return std::string();
  char text[512] = {0};
  SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

std::string Text(HWND h) {
  char text[1024] = {0};
  GetWindowText(h, text, sizeof text);
  return text;
}

void SetText(HWND edit, const std::string& text) {
  SetWindowText(edit, "");
  seams::TypeText(edit, text.c_str());
}

class MainDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
    seams::SetTimersManual(true);
    video = dir.File("clip.avi");
    audio = dir.File("tone.wav");
    ASSERT_TRUE(MakeClip(video, 2, 90, 90, 90));
    ASSERT_TRUE(MakeAudioOnly(audio, 1));
  }
  void TearDown() override { seams::ResetSeams(); }

  // Loads defaults and the given values, then runs the dialog modally with
  // `body`; Close ends it unless the body did.
  void Run(CMainDialog& dialog, const std::function<void(CMainDialog&)>& body) {
    dialog.LoadSettings(profile, dir.File("out") + "/");
    seams::SetModalHook([&dialog, &body](CDialog& shown) {
      if (&shown != &dialog) return;
      AfxPumpMessages(50);  // lets the window become active, so focus changes notify
      body(dialog);
      if (IsWindow(dialog.m_hWnd)) seams::Click(Item(dialog.m_hWnd, IDCANCEL));
    });
    result = dialog.DoModal();
    seams::SetModalHook(nullptr);
  }

  TempDir dir;
  std::string video, audio;
  CMemoryProfile profile;
  INT_PTR result = 0;
};

}  // namespace

// Each output kind shows its page and lays the output page out; the forced
// check boxes are written to the controls.
TEST_F(MainDialogTest, OutputKindsShowTheirPageAndControls) {
  profile.texts["Source"] = video;
  CRecordingMainDialog dialog;
  Run(dialog, [&](CMainDialog& d) {
    HWND kind = Item(d.m_hWnd, IDC_OUTPUT_KIND);
    COutputPage& out = d.m_outputPage;
    struct Case {
      int kind;
      bool outputPage;
      bool videoList, mpeg1List, audioList, layerList, mp3List;
      bool includeVideoOn, includeAudioOn, thumbnailOn;
      bool includeVideoEnabled, includeAudioEnabled, videoOptionsEnabled;
    };
    // Image kind: the thumbnail page; AVI after MP3: video forced back on,
    // thumbnails stay off.
    const Case cases[] = {
        {0, true, true, false, true, false, false, true, true, true, false, true, true},
        {1, true, false, true, false, false, true, false, true, false, false, false, false},
        {4, false, false, false, false, false, false, false, true, false, false, false, false},
        {2, true, false, true, true, false, false, false, true, false, false, false, false},
        {0, true, true, false, true, false, false, true, true, false, false, true, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE("kind " + std::to_string(c.kind));
      seams::PickItem(kind, c.kind);
      EXPECT_EQ(Visible(out.m_hWnd), c.outputPage);
      EXPECT_EQ(Visible(d.m_thumbnailPage.m_hWnd), !c.outputPage);
      if (!c.outputPage) continue;
      EXPECT_EQ(Visible(Page(out, IDC_VIDEO_CODEC)), c.videoList);
      EXPECT_EQ(Visible(Page(out, IDC_MPEG1_LIST)), c.mpeg1List);
      EXPECT_EQ(Visible(Page(out, IDC_AUDIO_CODEC)), c.audioList);
      EXPECT_EQ(Visible(Page(out, IDC_MPEG_LAYER)), c.layerList);
      EXPECT_EQ(Visible(Page(out, IDC_MP3_LIST)), c.mp3List);
      EXPECT_EQ(Checked(Page(out, IDC_INCLUDE_VIDEO)), c.includeVideoOn);
      EXPECT_EQ(Checked(Page(out, IDC_INCLUDE_AUDIO)), c.includeAudioOn);
      EXPECT_EQ(Checked(Page(out, IDC_CREATE_THUMBNAIL)), c.thumbnailOn);
      EXPECT_EQ(Enabled(Page(out, IDC_INCLUDE_VIDEO)), c.includeVideoEnabled);
      EXPECT_EQ(Enabled(Page(out, IDC_INCLUDE_AUDIO)), c.includeAudioEnabled);
      EXPECT_EQ(Enabled(Page(out, IDC_VIDEO_FORMAT_OPTIONS)), c.videoOptionsEnabled);
      EXPECT_EQ(Enabled(Page(out, IDC_VIDEO_ADVANCED)), c.videoOptionsEnabled);
    }
    // Unticking "Include Audio" in AVI mode disables the audio codec list;
    // ticking "Create Thumbnail" enables the encoder list.
    seams::Click(Page(out, IDC_INCLUDE_AUDIO));
    EXPECT_FALSE(Enabled(Page(out, IDC_AUDIO_CODEC)));
    EXPECT_FALSE(Enabled(Page(out, IDC_AUDIO_FORMAT_OPTIONS)));
    EXPECT_FALSE(Enabled(Page(out, IDC_IMAGE_ENCODER)));
    seams::Click(Page(out, IDC_CREATE_THUMBNAIL));
    EXPECT_TRUE(Enabled(Page(out, IDC_IMAGE_ENCODER)));
    EXPECT_TRUE(Enabled(Page(out, IDC_THUMBNAIL_ADVANCED)));
    fs::create_directories(SELVANE_TEST_OUTPUT_DIR);
    seams::SaveWindowImage(d.m_hWnd, SELVANE_TEST_OUTPUT_DIR "/main_dialog.png");
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nOutputKind, 0);
  EXPECT_EQ(dialog.m_outputPage.m_bIncludeAudio, 0);
  EXPECT_EQ(dialog.m_outputPage.m_bCreateThumbnail, 1);
  for (const auto& call : seams::TakeMessageBoxCalls()) ADD_FAILURE() << call.text;
}

// A source without video disables every video and thumbnail control in AVI
// mode, and the thumbnail page's first radio; the caption names the file.
TEST_F(MainDialogTest, SourceWithoutVideoDisablesVideoControls) {
  profile.texts["Source"] = audio;
  CRecordingMainDialog dialog;
  Run(dialog, [&](CMainDialog& d) {
    EXPECT_EQ(Text(d.m_hWnd).rfind("Selvane - tone.wav (00:00:01", 0), 0u) << Text(d.m_hWnd);
    COutputPage& out = d.m_outputPage;
    for (int id : {IDC_VIDEO_CODEC, IDC_VIDEO_FORMAT_OPTIONS, IDC_VIDEO_ADVANCED, IDC_CREATE_THUMBNAIL,
                   IDC_IMAGE_ENCODER, IDC_THUMBNAIL_ADVANCED})
      EXPECT_FALSE(Enabled(Page(out, id))) << id;
    EXPECT_TRUE(Enabled(Page(out, IDC_AUDIO_CODEC)));
    EXPECT_TRUE(Enabled(Item(d.m_hWnd, IDC_SPLIT)));
    seams::PickItem(Item(d.m_hWnd, IDC_OUTPUT_KIND), OUTPUT_BMP);
    EXPECT_FALSE(Enabled(Page(d.m_thumbnailPage, IDC_FROM_SOURCE_FILE)));
    EXPECT_TRUE(Checked(Page(d.m_thumbnailPage, IDC_FROM_SOURCE_FILE)));
    EXPECT_TRUE(Enabled(Page(d.m_thumbnailPage, IDC_FROM_FOLDER)));
    // Frames of the source are still asked for: the run starts.
    seams::Click(Item(d.m_hWnd, IDOK));
  });
  ASSERT_EQ(dialog.runs.size(), 1u);
  EXPECT_EQ(dialog.runs[0].nImageSource, 0);
  EXPECT_EQ(dialog.runs[0].strImageFormat, "BMP");
  EXPECT_EQ(dialog.runs[0].strSource, audio);
}

// Stored codec names that nothing lists fall back to the first items and are
// saved as their texts; a layer index outside the list saves -1.
TEST_F(MainDialogTest, UnknownStoredCodecsFallBackAndAreSavedAsShown) {
  profile.texts["Source"] = video;
  profile.texts["VideoCompressor"] = "Removed Codec";
  profile.texts["AudioCompressor"] = "Removed Audio Codec";
  profile.texts["ImageType"] = "PNG";
  profile.ints["mpeg_Layer"] = 2;
  CRecordingMainDialog dialog;
  std::string secondVideoCodec;
  Run(dialog, [&](CMainDialog& d) {
    COutputPage& out = d.m_outputPage;
    EXPECT_EQ(SelectedText(Page(out, IDC_VIDEO_CODEC)), "Uncompressed (RGB)");
    EXPECT_EQ(SelectedText(Page(out, IDC_AUDIO_CODEC)), "No compressed (PCM)");
    EXPECT_EQ(SelectedText(Page(out, IDC_IMAGE_ENCODER)), "PNG");
    EXPECT_EQ(Selection(Page(out, IDC_MPEG_LAYER)), -1);
    EXPECT_EQ(SelectedText(Page(out, IDC_MPEG1_LIST)), "MPEG-1");
    EXPECT_EQ(SelectedText(Page(out, IDC_MP3_LIST)), "MPEG Layer-3");
    HWND list = Page(out, IDC_VIDEO_CODEC);
    if (SendMessage(list, CB_GETCOUNT, 0, 0) > 1) {
      seams::PickItem(list, 1);
      secondVideoCodec = SelectedText(list);
    }
  });
  dialog.SaveSettings(profile);
  EXPECT_EQ(profile.texts["VideoCompressor"], secondVideoCodec.empty() ? "Uncompressed (RGB)" : secondVideoCodec);
  EXPECT_EQ(profile.texts["AudioCompressor"], "No compressed (PCM)");
  EXPECT_EQ(profile.texts["ImageType"], "PNG");
  EXPECT_EQ(profile.ints["mpeg_Layer"], -1);

  // A name the list holds is selected again at the next start.
  if (!secondVideoCodec.empty()) {
    CRecordingMainDialog again;
    Run(again, [&](CMainDialog& d) {
      EXPECT_EQ(SelectedText(Page(d.m_outputPage, IDC_VIDEO_CODEC)), secondVideoCodec);
    });
  }
}

// The folder choice enables the folder, its button and "Use filter"; the
// pattern list only with "Use filter"; a typed pattern stays as typed; Enter
// and Escape inside the page do nothing.
TEST_F(MainDialogTest, ThumbnailPageFollowsItsChoices) {
  profile.texts["Source"] = video;
  profile.ints["OutputExtension"] = OUTPUT_JPEG;
  CRecordingMainDialog dialog;
  Run(dialog, [&](CMainDialog& d) {
    CThumbnailPage& page = d.m_thumbnailPage;
    ASSERT_TRUE(Visible(page.m_hWnd));
    EXPECT_FALSE(Visible(d.m_outputPage.m_hWnd));
    for (int id : {IDC_MEDIA_FOLDER, IDC_BROWSE_FOLDER, IDC_USE_FILTER, IDC_FILE_FILTER})
      EXPECT_FALSE(Enabled(Page(page, id))) << id;
    seams::Click(Page(page, IDC_FROM_FOLDER));
    for (int id : {IDC_MEDIA_FOLDER, IDC_BROWSE_FOLDER, IDC_USE_FILTER}) EXPECT_TRUE(Enabled(Page(page, id))) << id;
    EXPECT_FALSE(Enabled(Page(page, IDC_FILE_FILTER)));
    seams::Click(Page(page, IDC_USE_FILTER));
    EXPECT_TRUE(Enabled(Page(page, IDC_FILE_FILTER)));
    EXPECT_EQ(SendMessage(Page(page, IDC_FILE_FILTER), CB_GETCOUNT, 0, 0), 8);
    SetText(Page(page, IDC_FILE_FILTER), "*.av");

    seams::EnableFolderBrowserSeam();
    seams::PushFolderBrowserAnswer(true, dir.path);
    seams::Click(Page(page, IDC_BROWSE_FOLDER));
    EXPECT_EQ(Text(Page(page, IDC_MEDIA_FOLDER)), dir.path);

    SetFocus(Page(page, IDC_MEDIA_FOLDER));
    seams::PressKey(Page(page, IDC_MEDIA_FOLDER), VK_RETURN);
    seams::PressKey(Page(page, IDC_MEDIA_FOLDER), VK_ESCAPE);
    EXPECT_TRUE(IsWindow(d.m_hWnd));
    EXPECT_TRUE(Visible(page.m_hWnd));
    auto* recording = static_cast<CRecordingMainDialog*>(&d);
    EXPECT_TRUE(recording->runs.empty());
    fs::create_directories(SELVANE_TEST_OUTPUT_DIR);
    seams::SaveWindowImage(d.m_hWnd, SELVANE_TEST_OUTPUT_DIR "/main_dialog_thumbnail_page.png");
  });
  EXPECT_EQ(result, IDOK);
  dialog.SaveSettings(profile);
  EXPECT_EQ(profile.ints["ThumbnailSrcType"], 1);
  EXPECT_EQ(profile.ints["UseFilter"], 1);
  EXPECT_EQ(profile.texts["ImgFilter"], "*.av");
  EXPECT_EQ(profile.texts["ImgSourcFolder"], dir.path);
  for (const auto& call : seams::TakeMessageBoxCalls()) ADD_FAILURE() << call.text;
}

// Each failing check shows its text with its icon, and nothing runs.
TEST_F(MainDialogTest, ValidationMessagesStopTheRun) {
  const std::string out = dir.File("out");
  fs::create_directory(out);
  struct Case {
    const char* name;
    std::function<void()> setup;
    const char* text;
    UINT icon;
  };
  const Case cases[] = {
      {"no destination", [&] { profile.texts["Upload"] = ""; }, "Please, define destination folder.",
       MB_ICONEXCLAMATION},
      {"no source", [&] { profile.texts["Source"] = ""; }, "Please, define source media file.", MB_ICONEXCLAMATION},
      {"zero length",
       [&] {
         profile.ints["IsSplit"] = 1;
         profile.ints["Interval"] = 0;
       },
       "The length can't be equal to zero.", MB_ICONEXCLAMATION},
      {"no operation",
       [&] {
         profile.ints["OutputExtension"] = OUTPUT_MPEG1;
         profile.ints["Audio"] = 0;
         profile.ints["Video"] = 0;
         profile.ints["Image"] = 0;
       },
       "You have to specify operation.", MB_ICONEXCLAMATION},
      {"image zero length",
       [&] {
         profile.ints["OutputExtension"] = OUTPUT_GIF;
         profile.ints["IsSplit"] = 1;
         profile.ints["Interval"] = 0;
       },
       "The length can't be equal to zero.", MB_ICONEXCLAMATION},
      {"media folder invalid",
       [&] {
         profile.ints["OutputExtension"] = OUTPUT_GIF;
         profile.ints["ThumbnailSrcType"] = 1;
         profile.texts["ImgSourcFolder"] = dir.File("nowhere");
       },
       "Path to Media folders invalid.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    profile = CMemoryProfile();
    profile.texts["Source"] = video;
    profile.texts["Upload"] = out;
    c.setup();
    CRecordingMainDialog dialog;
    Run(dialog, [&](CMainDialog& d) {
      // MPEG-1 has no list entry: the stored kind is laid out and run as "Run" would.
      if (profile.ints.count("OutputExtension") && profile.ints["OutputExtension"] == OUTPUT_MPEG1) {
        d.m_nOutputKind = OUTPUT_MPEG1;
        d.m_outputPage.ApplyOutputType(OUTPUT_MPEG1);
        EXPECT_FALSE(Checked(Page(d.m_outputPage, IDC_INCLUDE_VIDEO)));
        d.m_outputPage.Save();
        d.m_thumbnailPage.Save();
        d.RunJob();
      } else {
        seams::Click(Item(d.m_hWnd, IDOK));
      }
    });
    const auto calls = seams::TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, c.text);
    EXPECT_EQ(calls[0].type & MB_ICONMASK, c.icon);
    EXPECT_EQ(calls[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    EXPECT_TRUE(dialog.runs.empty());
  }
}

// GIF from a folder needs no source file; the job carries the page's choices.
TEST_F(MainDialogTest, FolderImagesRunWithoutSource) {
  const std::string out = dir.File("out");
  fs::create_directory(out);
  profile.texts["Upload"] = out;
  profile.ints["OutputExtension"] = OUTPUT_GIF;
  profile.ints["ThumbnailSrcType"] = 1;
  profile.ints["UseFilter"] = 1;
  profile.texts["ImgFilter"] = "*.avi";
  profile.texts["ImgSourcFolder"] = dir.path;
  CRecordingMainDialog dialog;
  Run(dialog, [&](CMainDialog& d) { seams::PressKey(Item(d.m_hWnd, IDC_DESTINATION), VK_RETURN); });
  ASSERT_EQ(dialog.runs.size(), 1u);
  const tag_JobRequest& job = dialog.runs[0];
  EXPECT_EQ(job.strImageFormat, "GIF");
  EXPECT_EQ(job.nImageSource, 1);
  EXPECT_EQ(job.bUseFileFilter, TRUE);
  EXPECT_EQ(job.strFileFilter, "*.avi");
  EXPECT_EQ(job.strMediaFolder, dir.path);
  EXPECT_EQ(job.strDestination, out);
  EXPECT_EQ(job.strImageDestination, out);
  EXPECT_TRUE(job.strSource.empty());
  for (const auto& call : seams::TakeMessageBoxCalls()) ADD_FAILURE() << call.text;
}

// A missing destination two levels deep: Yes creates both and the run goes
// on; No ends the run silently and creates nothing.
TEST_F(MainDialogTest, MissingDestinationIsCreatedAfterYes) {
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "yes" : "no");
    const std::string target = dir.File(answer == IDYES ? "a/b" : "c/d");
    profile.texts["Source"] = video;
    profile.texts["Upload"] = target;
    profile.ints["IsSplit"] = 1;
    profile.ints["Interval"] = 3;
    profile.texts["ZoneFile"] = dir.File("ranges.txt");
    profile.ints["Point"] = 1;
    std::ofstream(dir.File("ranges.txt")) << "00:00:00.000-00:00:01.000\n";
    seams::PushMessageBoxAnswer(answer);
    CRecordingMainDialog dialog;
    Run(dialog, [&](CMainDialog& d) { seams::Click(Item(d.m_hWnd, IDOK)); });
    const auto calls = seams::TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Folder don't exist: " + target + ". Create folder?");
    EXPECT_EQ(calls[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(fs::is_directory(target), answer == IDYES);
    if (answer == IDNO) {
      EXPECT_FALSE(fs::exists(dir.File("c")));
      EXPECT_TRUE(dialog.runs.empty());
      continue;
    }
    ASSERT_EQ(dialog.runs.size(), 1u);
    const tag_JobRequest& job = dialog.runs[0];
    EXPECT_EQ(job.strDestination, target);
    EXPECT_EQ(job.strSource, video);
    EXPECT_EQ(job.nSplitLength, 3);
    EXPECT_EQ(job.bSplitEveryRange, TRUE);
    EXPECT_EQ(job.nOutputKind, OUTPUT_AVI);
    EXPECT_EQ(job.nTargetFrameDuration, 400000);
    EXPECT_EQ(job.strRanges, "00:00:00.000-00:00:01.000\n");
    EXPECT_EQ(job.strVideoCodec, "Uncompressed (RGB)");
    EXPECT_EQ(job.strAudioCodec, "No compressed (PCM)");
  }
}

// A folder that cannot be made (under a file, or longer than the working
// copy of 1024 characters) is refused with its message after the Yes.
TEST_F(MainDialogTest, FolderThatCannotBeCreatedIsRefused) {
  std::ofstream(dir.File("plain")) << "x";
  std::string deep = dir.File("deep");
  while (deep.size() < 1100) deep += "/level";
  for (const std::string& target : {dir.File("plain/sub"), deep}) {
    CRecordingMainDialog dialog;
    profile.texts["Source"] = video;
    profile.texts["Upload"] = target;
    Run(dialog, [&](CMainDialog& d) { seams::Click(Item(d.m_hWnd, IDOK)); });
    const auto calls = seams::TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].text, "Can't create folder: " + target + ".");
    EXPECT_EQ(calls[1].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_TRUE(dialog.runs.empty());
  }
  EXPECT_FALSE(fs::exists(dir.File("deep")));
}

// Unit changes convert the length with the source's 25 frames a second; a
// source without video refuses frames and keeps the old unit and length.
TEST_F(MainDialogTest, LengthFollowsTheUnit) {
  struct Step {
    int unit;
    const char* length;
    int expectedUnit;
    const char* expectedLength;
  };
  const Step withVideo[] = {{2, "3", 2, "75"}, {0, "75", 0, "3"}, {1, "3", 1, "3000"},
                            {2, "1500", 2, "37"}, {1, "37", 1, "1480"}, {0, "2500", 0, "2"}};
  const Step withoutVideo[] = {{2, "3", 0, "3"}, {1, "4", 1, "4000"}, {2, "4000", 1, "4000"}};
  for (const auto& [source, steps, count] :
       {std::tuple{video, withVideo, std::size(withVideo)}, std::tuple{audio, withoutVideo, std::size(withoutVideo)}}) {
    SCOPED_TRACE(source);
    profile.texts["Source"] = source;
    profile.ints["IsSplit"] = 1;
    CRecordingMainDialog dialog;
    Run(dialog, [&](CMainDialog& d) {
      HWND length = Item(d.m_hWnd, IDC_LENGTH), unit = Item(d.m_hWnd, IDC_LENGTH_UNIT);
      for (size_t i = 0; i < count; ++i) {
        SetText(length, steps[i].length);
        seams::PickItem(unit, steps[i].unit);
        EXPECT_EQ(Selection(unit), steps[i].expectedUnit) << i;
        EXPECT_EQ(Text(length), steps[i].expectedLength) << i;
      }
    });
  }
}

// A split length that is not a positive integer stops Run and Close with
// the framework's message.
TEST_F(MainDialogTest, BadLengthStopsRunAndClose) {
  profile.texts["Source"] = video;
  profile.ints["IsSplit"] = 1;
  CRecordingMainDialog dialog;
  Run(dialog, [&](CMainDialog& d) {
    SetText(Item(d.m_hWnd, IDC_LENGTH), "-4");
    seams::Click(Item(d.m_hWnd, IDOK));
    seams::Click(Item(d.m_hWnd, IDCANCEL));
    EXPECT_TRUE(IsWindow(d.m_hWnd));
    const auto calls = seams::TakeMessageBoxCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "Please enter a positive integer.");
    SetText(Item(d.m_hWnd, IDC_LENGTH), "4");
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(dialog.runs.empty());
  EXPECT_EQ(dialog.m_nLength, 4u);
}

// The source is probed when its field loses the focus with a changed text
// and whenever "..." chooses a file, even the same one.
TEST_F(MainDialogTest, SourceIsProbedOnChangeAndOnBrowse) {
  profile.texts["Source"] = video;
  CRecordingMainDialog dialog;
  Run(dialog, [&](CMainDialog& d) {
    EXPECT_EQ(Text(d.m_hWnd).rfind("Selvane - clip.avi [160x120, 00:00:02", 0), 0u) << Text(d.m_hWnd);
    EXPECT_NE(Text(d.m_hWnd).find(", fps 25]"), std::string::npos) << Text(d.m_hWnd);
    HWND source = Item(d.m_hWnd, IDC_SOURCE);
    fs::remove(video);
    SetFocus(source);
    SetFocus(Item(d.m_hWnd, IDC_DESTINATION));
    EXPECT_EQ(Text(d.m_hWnd).rfind("Selvane - clip.avi", 0), 0u) << "no probe without a change";
    EXPECT_TRUE(Enabled(Item(d.m_hWnd, IDC_SPLIT)));

    seams::EnableFileDialogSeam();
    seams::PushFileDialogAnswer({true, video, 1});
    seams::Click(Item(d.m_hWnd, IDC_BROWSE_SOURCE));
    EXPECT_EQ(Text(d.m_hWnd), "Selvane - File don't exist");
    EXPECT_FALSE(Enabled(Item(d.m_hWnd, IDC_SPLIT)));
    EXPECT_FALSE(Enabled(Item(d.m_hWnd, IDC_CUSTOM_RANGES)));
    const auto pickers = seams::TakeFileDialogCalls();
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].filter.at(0), "All supported formats");

    SetFocus(source);
    SetText(source, audio);
    SetFocus(Item(d.m_hWnd, IDC_DESTINATION));
    EXPECT_EQ(Text(d.m_hWnd).rfind("Selvane - tone.wav (", 0), 0u) << Text(d.m_hWnd);
    std::ofstream(dir.File("junk.avi")) << "not a media file";
    SetFocus(source);
    SetText(source, dir.File("junk.avi"));
    SetFocus(Item(d.m_hWnd, IDC_DESTINATION));
    EXPECT_EQ(Text(d.m_hWnd), "Selvane - Unknown file format");
  });
}

// A stored kind without a list entry leaves the list empty; Run does
// nothing and Close saves -1.
TEST_F(MainDialogTest, StoredKindWithoutEntryRunsNothing) {
  profile.texts["Source"] = video;
  profile.ints["OutputExtension"] = OUTPUT_MPEG1;
  CRecordingMainDialog dialog;
  Run(dialog, [&](CMainDialog& d) {
    EXPECT_EQ(Selection(Item(d.m_hWnd, IDC_OUTPUT_KIND)), -1);
    EXPECT_FALSE(Visible(d.m_outputPage.m_hWnd));
    EXPECT_FALSE(Visible(d.m_thumbnailPage.m_hWnd));
    seams::Click(Item(d.m_hWnd, IDOK));
  });
  EXPECT_TRUE(dialog.runs.empty());
  dialog.SaveSettings(profile);
  EXPECT_EQ(profile.ints["OutputExtension"], -1);
  for (const auto& call : seams::TakeMessageBoxCalls()) ADD_FAILURE() << call.text;
}

// Escape and the close box end the dialog with IDOK, as Close does.
TEST_F(MainDialogTest, EveryWayOfClosingEndsWithOk) {
  profile.texts["Source"] = video;
  for (int way = 0; way < 2; ++way) {
    CRecordingMainDialog dialog;
    Run(dialog, [&](CMainDialog& d) {
      if (way == 0) seams::PressKey(Item(d.m_hWnd, IDC_SOURCE), VK_ESCAPE);
      else seams::CloseBox(d.m_hWnd);
    });
    EXPECT_EQ(result, IDOK) << way;
  }
}

#ifdef SELVANE_HAVE_RANGES_DIALOG
#include "ranges_dialog.h"

// "Ranges..." is enabled with "Use custom ranges" and a media source, and
// opens the Ranges editor on the source; nothing comes back from it.
TEST_F(MainDialogTest, RangesButtonOpensTheEditorOnTheSource) {
  profile.texts["Source"] = video;
  CRecordingMainDialog dialog;
  std::string editorSource;
  Run(dialog, [&](CMainDialog& d) {
    HWND ranges = Item(d.m_hWnd, IDC_RANGES);
    EXPECT_FALSE(Enabled(ranges));
    seams::Click(Item(d.m_hWnd, IDC_CUSTOM_RANGES));
    EXPECT_TRUE(Enabled(ranges));
    seams::SetModalHook([&](CDialog& shown) {
      auto* editor = dynamic_cast<CRangesDialog*>(&shown);
      if (!editor) return;
      editorSource = editor->m_strSourcePath.GetString();
      editor->EndDialog(IDCANCEL);
    });
    seams::Click(ranges);
    EXPECT_TRUE(IsWindow(d.m_hWnd));
  });
  EXPECT_EQ(editorSource, video);
  EXPECT_TRUE(dialog.runs.empty());
}
#endif
