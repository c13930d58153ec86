// The engine on the application framework: settings through the profile
// functions into the real registry store, messages through message boxes.
#include "command_line_job.h"
#include "engine_ui.h"
#include "file_utility.h"
#include "settings_table.h"

#include <mfc/app.h>
#include <mfc/shell.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
namespace seams = selvane::mfc::testing;

namespace {

// Built on the first call and kept until the process ends, so the tests share one application
// object.
CWinApp& TheApp() {
  static CWinApp app("Selvane");
  return app;
}

// Gives each test its own empty registry folder and records message boxes instead of showing them,
// so no test sees values that another one saved.
class AppHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/selvane-apphost-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // The final 1 overwrites the folder left in the environment by the test before.
    setenv("SELVANE_REGISTRY_DIR", dir.c_str(), 1);
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
    TheApp().SetRegistryKey("Selvane");
  }
  void TearDown() override {
    seams::ResetSeams();
    fs::remove_all(dir);
  }
  // Returns the raw store text with its line ends, or an empty string when the file doesn't exist.
  std::string Hive() {
    std::ifstream in(dir + "/HKEY_CURRENT_USER.reg", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
};

}  // namespace

TEST_F(AppHostTest, FirstStartTakesEveryDefaultAndSavesAllValuesWithTheirRegistryTypes) {
  CCommandLineJob job("-M x");
  job.LoadSettings();
  // The command-line mode has no default destination, unlike the dialog's Files/ folder.
  EXPECT_EQ(job.m_strDestination, "");
  EXPECT_EQ(job.m_engine.m_nJpegQuality, 75);
  EXPECT_FALSE(fs::exists(dir + "/HKEY_CURRENT_USER.reg"));  // reading creates nothing

  // Saving through the job's own binding also shows that it covers the whole table: an unbound
  // value would be missing from the file and stop the loop below.
  CSettingsBinding binding;
  job.BindSettings(binding);
  binding.Save(GetApplicationProfile());
  const std::string hive = Hive();
  for (const tag_SettingDef& d : g_aSettingDefs) {
    const std::string name = "\"" + std::string(d.pszName) + "\"=";
    // The leading line break ties the match to the start of a line, and the quotes keep Image from
    // matching ImageType.
    const size_t at = hive.find("\n" + name);
    ASSERT_NE(at, std::string::npos) << d.pszName << "\n" << hive;
    // The position found is that of the line break, so the value starts one character plus the
    // name's length later and runs to the next line end. For Quality the name part has 10
    // characters, and the value is dword:0000004b, which is 75.
    const std::string value = hive.substr(at + 1 + name.size(), hive.find_first_of("\r\n", at + 1) - at - 1 - name.size());
    if (d.type == ESettingType::Int) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "dword:%08x", static_cast<unsigned>(d.nDefault));
      EXPECT_EQ(value, expected) << d.pszName;
    } else {
      EXPECT_EQ(value, "\"" + std::string(d.pszDefault) + "\"") << d.pszName;
    }
  }
}

// Covers a negative number, a text with a percent sequence that must not be treated as a format,
// and a text over the 255 limit.
TEST_F(AppHostTest, ValuesRoundTripThroughTheStoreAndLongMpegTextsComeBackCut) {
  CWinApp& app = TheApp();
  app.WriteProfileInt("", "State", 3);
  app.WriteProfileInt("", "VCropLeft", -5);
  app.WriteProfileString("", "Source", "/media/a b%s.avi");
  app.WriteProfileString("", "mpeg_ChannelMode", std::string(300, 'J').c_str());
  {
    // This job lives in its own block, so the later checks read what reached the store and not
    // what an object still holds.
    CCommandLineJob job("-M x");
    job.LoadSettings();
    EXPECT_EQ(job.m_engine.m_resizeSettings.nMode, 3);
    EXPECT_EQ(job.m_engine.m_resizeSettings.nCropLeft, -5);
    EXPECT_EQ(job.m_strSource, "/media/a b%s.avi");
    CSettingsBinding binding;
    job.BindSettings(binding);
    binding.Save(GetApplicationProfile());
  }
  // The store held 300 letters; LoadSettings cut them to 255 and Save wrote the shorter text back.
  EXPECT_EQ(app.GetProfileString("", "mpeg_ChannelMode").str(), std::string(255, 'J'));
  EXPECT_EQ(static_cast<int>(app.GetProfileInt("", "VCropLeft", 0)), -5);
  // Negative numbers are stored as 32-bit two's complement: 0x100000000 - 5 = 0xfffffffb.
  EXPECT_NE(Hive().find("\"VCropLeft\"=dword:fffffffb"), std::string::npos);
  CCommandLineJob again("-M x");
  again.LoadSettings();
  EXPECT_EQ(again.m_strSource, "/media/a b%s.avi");
  EXPECT_EQ(again.m_engine.m_resizeSettings.nMode, 3);
}

// The first job has a source but no destination, so preparing it fails with a warning. The second
// stops while parsing, with the usage text.
TEST_F(AppHostTest, ValidationMessagesUseTheExclamationIconAndTheUsageBoxNone) {
  CCommandLineJob job("-M x");
  job.LoadSettings();
  ASSERT_TRUE(job.ParseCommandLine());
  tag_JobRequest record;
  EXPECT_FALSE(job.PrepareConversionJob(record));
  CCommandLineJob usage("/?");
  EXPECT_FALSE(usage.ParseCommandLine());
  const auto calls = seams::TakeMessageBoxCalls();
  // Fatal on a wrong count, because the lines below index the list.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, "Please, define destination folder.");
  EXPECT_EQ(calls[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_EQ(calls[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  EXPECT_EQ(calls[1].text,
            "Usage: selvane.exe [/M] {Path} [/D] {path}\n\n/M - Path to media file\n/D - Path to destination folder.");
  EXPECT_EQ(calls[1].type & MB_ICONMASK, 0u);
}

// BrowseForFolder returns S_OK for a choice and for a cancel alike; only the folder text tells
// them apart.
TEST_F(AppHostTest, FolderBrowserOpensAtTheFolderAndKeepsItOnCancel) {
  fs::create_directory(dir + "/start");
  fs::create_directory(dir + "/picked");
  CFileUtility util;
  std::string folder = dir + "/start";
  seams::EnableFolderBrowserSeam();
  seams::PushFolderBrowserAnswer(true, dir + "/picked");
  EXPECT_EQ(util.BrowseForFolder(folder), S_OK);
  EXPECT_EQ(folder, dir + "/picked");
  auto calls = seams::TakeFolderBrowserCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].title, "Please select a folder");
  EXPECT_EQ(calls[0].flags & BIF_RETURNONLYFSDIRS, static_cast<UINT>(BIF_RETURNONLYFSDIRS));
  // Compared as paths, so a doubled separator makes no difference.
  EXPECT_EQ(fs::path(calls[0].initialSelection), fs::path(dir + "/start"));

  // A start folder that is empty or doesn't exist is not handed to the browser as its selection,
  // yet the caller's text survives the cancel.
  for (const std::string& start : {std::string(), dir + "/no such folder"}) {
    folder = start;
    EXPECT_EQ(util.BrowseForFolder(folder), S_OK);  // the empty script cancels
    EXPECT_EQ(folder, start);
    calls = seams::TakeFolderBrowserCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].initialSelection, "");
  }
}

// Unlike the folder browser, a cancelled file dialog returns false and empties the caller's path.
TEST_F(AppHostTest, OpenFileDialog) {
  CFileUtility util;
  seams::EnableFileDialogSeam();
  std::string path = dir + "/old.rg";
  seams::PushFileDialogAnswer({true, dir + "/new.rg", 1});
  EXPECT_TRUE(util.PromptOpenFile(path, "Range files(*.rg)|*.rg|All files(*.*)|*.*||"));
  EXPECT_EQ(path, dir + "/new.rg");
  auto calls = seams::TakeFileDialogCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].save);
  EXPECT_EQ(calls[0].title, "Open File");
  EXPECT_EQ(calls[0].initialFile, dir + "/old.rg");
  EXPECT_EQ(calls[0].flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));
  // The filter text splits at the bars into pairs of label and pattern, and the closing double bar
  // adds no empty entry.
  EXPECT_EQ(calls[0].filter, (std::vector<std::string>{"Range files(*.rg)", "*.rg", "All files(*.*)", "*.*"}));

  EXPECT_FALSE(util.PromptOpenFile(path, ""));  // cancelled
  EXPECT_EQ(path, "");
}

// The chosen pattern's extension replaces the one in the name or is added when there is none. A
// dot in a folder name doesn't count as an extension.
TEST_F(AppHostTest, SaveFileDialogGivesTheNameTheChosenPatternsExtension) {
  const std::string filter = "Range files(*.rg)|*.rg|All files(*.*)|*.*||";
  struct Case {
    std::string chosen;
    // Counted from 1, so 2 selects the "All files" pair.
    int filterIndex;
    std::string result;
  };
  const Case cases[] = {
      {dir + "/ranges", 1, dir + "/ranges.rg"},
      {dir + "/ranges.txt", 1, dir + "/ranges.rg"},
      {dir + "/ranges.rg", 1, dir + "/ranges.rg"},
      {dir + "/ranges.RG", 1, dir + "/ranges.rg"},  // compared case-sensitively
      {dir + "/ranges.txt", 2, dir + "/ranges.txt"},
      {dir + "/ranges", 2, dir + "/ranges"},  // "All files" adds nothing
      {dir + "/my.folder/ranges", 1, dir + "/my.folder/ranges.rg"},
  };
  CFileUtility util;
  seams::EnableFileDialogSeam();
  for (const Case& c : cases) {
    seams::PushFileDialogAnswer({true, c.chosen, c.filterIndex});
    std::string path;
    EXPECT_TRUE(util.PromptSaveFile(path, filter));
    EXPECT_EQ(path, c.result) << c.chosen << " " << c.filterIndex;
  }
  auto calls = seams::TakeFileDialogCalls();
  ASSERT_EQ(calls.size(), std::size(cases));
  EXPECT_TRUE(calls[0].save);
  EXPECT_EQ(calls[0].title, "Save File");
  EXPECT_EQ(calls[0].flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST));
  // The loop used up the queued answers, so this call is a cancel; the starting text shows that it
  // gets cleared.
  std::string path = "kept?";
  EXPECT_FALSE(util.PromptSaveFile(path, filter));
  EXPECT_EQ(path, "");
}
