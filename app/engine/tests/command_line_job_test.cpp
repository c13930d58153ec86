/*
 * Checks how stored settings and a command line become a job record, which messages refuse a bad
 * job, and which folders are made on the way. Most tests go through the fixture's Prepare, which
 * loads an in-memory profile before parsing so that the switches override stored values. The final
 * test calls Run instead, which takes no profile, and therefore fills the shared test profile.
 * Recorded messages are shared as well and must be cleared before each check that counts them.
 */
#include "command_line_job.h"
#include "recording_ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The clip need only exist as a plain file: it serves as a source path and, in some cases, as an
// obstacle where a folder is wanted.
class CommandLineJobTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/selvane-cmdjob-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    RecordedMessages().clear();
    std::ofstream(dir + "/clip.avi") << "not really a clip";
  }
  void TearDown() override { fs::remove_all(dir); }

  // Loads the stored values, parses the line and prepares the job its stored
  // kind asks for; the result and the messages shown tell what happened.
  BOOL Prepare(const std::string& commandLine, tag_JobRequest& job) {
    CCommandLineJob cmd(commandLine);
    cmd.LoadSettings(stored);
    if (!cmd.ParseCommandLine()) return FALSE;
    // A range test, so it relies on the image kinds having consecutive numbers. In the tests
    // below, stored kinds 4 and 7 give GIF and PNG image jobs, while 0 and 2 give conversions.
    const bool image = cmd.m_nOutputKind >= OUTPUT_BMP && cmd.m_nOutputKind <= OUTPUT_PNG;
    return image ? cmd.PrepareImageJob(job) : cmd.PrepareConversionJob(job);
  }

  // The count check is not fatal, so the empty case is handled before back() is called.
  std::string OnlyMessage() {
    EXPECT_EQ(RecordedMessages().size(), 1u);
    return RecordedMessages().empty() ? std::string() : RecordedMessages().back().text;
  }

  // Paths are quoted because an unquoted one would end at its first blank.
  std::string Q(const std::string& s) { return "\"" + s + "\""; }

  std::string dir;
  CMemoryProfile stored;
};

}  // namespace

// The checks run one after another and the first failure ends the job, so exactly one message is
// expected for each row.
TEST_F(CommandLineJobTest, ValidationMessagesInTheOrderOfTheChecks) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> ints;
    std::string line;
    const char* message;
    EMessageIcon icon;
  };
  const std::string src = Q(dir + "/clip.avi"), dst = Q(dir + "/out");
  // Several rows hold two mistakes at once to pin down which check comes first: with neither path
  // given, the destination is reported; with no source and a zero length, the source is. A zero
  // Interval counts only while IsSplit is 1, so the row without a split gets as far as the
  // operation check.
  const Case cases[] = {
      {"no destination before no source", {}, "", "Please, define destination folder.", EMessageIcon::Exclamation},
      {"no destination", {}, "-M " + src, "Please, define destination folder.", EMessageIcon::Exclamation},
      {"no source", {}, "-D " + dst, "Please, define source media file.", EMessageIcon::Exclamation},
      {"/M alone empties the source", {}, "/M /D " + dst, "Please, define source media file.",
       EMessageIcon::Exclamation},
      {"no source before zero length", {{"IsSplit", 1}, {"Interval", 0}}, "-D " + dst,
       "Please, define source media file.", EMessageIcon::Exclamation},
      {"zero length", {{"IsSplit", 1}, {"Interval", 0}}, "-M " + src + " -D " + dst,
       "The length can't be equal to zero.", EMessageIcon::Exclamation},
      {"zero length without split is fine until the operation check",
       {{"Interval", 0}, {"Audio", 0}, {"Video", 0}, {"Image", 0}}, "-M " + src + " -D " + dst,
       "You have to specify operation.", EMessageIcon::Exclamation},
      {"relative destination whose first folder is missing", {}, "-M " + src + " -D selvane-no-such/sub",
       "Can't create folder: selvane-no-such/sub.", EMessageIcon::Exclamation},
      {"destination below a file", {}, "-M " + src + " -D " + Q(dir + "/clip.avi/sub"),
       "", EMessageIcon::Exclamation},
      {"image kind: no source", {{"OutputExtension", 5}}, "-D " + dst, "Please, define source media file.",
       EMessageIcon::Exclamation},
      {"image kind: zero length", {{"OutputExtension", 6}, {"IsSplit", 1}, {"Interval", 0}},
       "-M " + src + " -D " + dst, "The length can't be equal to zero.", EMessageIcon::Exclamation},
      {"folder road: media folder missing", {{"OutputExtension", 3}, {"ThumbnailSrcType", 1}}, "-D " + dst,
       "Path to Media folders invalid.", EMessageIcon::None},
      {"usage", {}, "-M " + src + " /? -D " + dst,
       "Usage: selvane.exe [/M] {Path} [/D] {path}\n\n/M - Path to media file\n/D - Path to destination folder.",
       EMessageIcon::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from the table's defaults plus its own numbers, so nothing carries over from
    // the row before.
    stored.values.clear();
    for (const auto& [name, value] : c.ints) stored.WriteInt(name, value);
    RecordedMessages().clear();
    tag_JobRequest job;
    EXPECT_FALSE(Prepare(c.line, job));
    const std::string message = OnlyMessage();
    // The message for a destination below a file contains the temporary folder's name, known only
    // at run time, so it is put together here and not in the table.
    const std::string expected = *c.message ? c.message : "Can't create folder: " + dir + "/clip.avi/sub.";
    EXPECT_EQ(message, expected);
    // OnlyMessage doesn't stop the test when the list is empty, hence the guard.
    if (!RecordedMessages().empty()) {
      EXPECT_EQ(RecordedMessages().back().icon, c.icon);
    }
  }
}

TEST_F(CommandLineJobTest, ConversionRecordFromStoredSettingsAndTheTwoSwitches) {
  stored.WriteString("Source", "/stored/source.avi");
  stored.WriteString("Upload", "/stored/dest/");
  stored.WriteInt("OutputExtension", 2);
  stored.WriteInt("IsSplit", 1);
  stored.WriteInt("Interval", 1500);
  stored.WriteInt("TimeFormat", 1);
  stored.WriteInt("Exactly", 1);
  stored.WriteInt("Resize", 1);
  // Audio and Image keep their default of 1, so the operation check still passes with Video off.
  stored.WriteInt("Video", 0);
  stored.WriteString("AudioCompressor", "Some Codec");
  stored.WriteString("ImageType", "PNG");
  stored.WriteInt("AvgTimePerFrame", 333333);
  const std::string dest = dir + "/two/levels";
  tag_JobRequest job;
  ASSERT_TRUE(Prepare("/m " + Q(dir + "/clip.avi") + " \\D " + Q(dest), job));
  EXPECT_TRUE(RecordedMessages().empty());
  // Neither level existed before, so preparing the job creates the whole chain of folders.
  EXPECT_TRUE(fs::is_directory(dest));
  EXPECT_EQ(job.strDestination, dest + "/");  // ends in a separator like the default destination
  EXPECT_EQ(job.strSource, dir + "/clip.avi");
  EXPECT_EQ(job.nSplitLength, 1500);
  EXPECT_EQ(job.nLengthUnit, 1);
  EXPECT_EQ(job.nOutputKind, 2);
  EXPECT_TRUE(job.bSplitEveryRange);
  // Comes from the stored value Exactly, as bSplitEveryRange comes from IsSplit and nLengthUnit
  // from TimeFormat.
  EXPECT_TRUE(job.bDropShortLastClip);
  EXPECT_TRUE(job.bResize);
  EXPECT_TRUE(job.bIncludeAudio);
  EXPECT_FALSE(job.bIncludeVideo);
  // Image was not stored, so this is the table's default of 1; the video codec below is a default
  // too.
  EXPECT_TRUE(job.bThumbnail);
  EXPECT_EQ(job.nTargetFrameDuration, 400000);  // whatever AvgTimePerFrame holds
  EXPECT_EQ(job.strAudioCodec, "Some Codec");
  EXPECT_EQ(job.strVideoCodec, "Uncompressed (RGB)");
  EXPECT_EQ(job.strImageFormat, "PNG");
  EXPECT_EQ(job.strRanges, "");
  // image-job fields and the engine's stay empty
  EXPECT_EQ(job.strImageDestination, "");
  EXPECT_EQ(job.strMediaFolder, "");
  EXPECT_EQ(job.pResize, nullptr);
  EXPECT_EQ(job.nJpegQuality, 0);
}

// Point switches the ranges file on. The text is carried over unparsed, with its line ends turned
// from CR LF into LF.
TEST_F(CommandLineJobTest, CustomRangesReadTheZoneFileWhenItExists) {
  std::ofstream(dir + "/ranges.rg", std::ios::binary) << "0:0:1-0:0:2\r\n0:0:5\r\n";
  stored.WriteInt("Point", 1);
  stored.WriteString("ZoneFile", dir + "/ranges.rg");
  const std::string line = "-M " + Q(dir + "/clip.avi") + " -D " + Q(dir);
  tag_JobRequest job;
  ASSERT_TRUE(Prepare(line, job));
  EXPECT_EQ(job.strRanges, "0:0:1-0:0:2\n0:0:5\n");
  EXPECT_EQ(job.strDestination, dir + "/");

  // A missing file is no error: the job is accepted with empty ranges, which the splitter takes as
  // the whole media.
  stored.WriteString("ZoneFile", dir + "/missing.rg");
  tag_JobRequest missing;
  ASSERT_TRUE(Prepare(line, missing));
  EXPECT_EQ(missing.strRanges, "");

  // The file exists this time, but with Point at 0 it is not used.
  stored.WriteInt("Point", 0);
  stored.WriteString("ZoneFile", dir + "/ranges.rg");
  tag_JobRequest off;
  ASSERT_TRUE(Prepare(line, off));
  EXPECT_EQ(off.strRanges, "");
}

// An image kind together with ThumbnailSrcType 1 takes its input from a folder. A source, a split
// with zero length and no operation are given on purpose: the job must still be accepted, and the
// source and split must not reach the record.
TEST_F(CommandLineJobTest, FolderRoadCarriesNoSourceOrSplitFields) {
  // The media folder has to exist, or the job is refused with a message about its path.
  fs::create_directory(dir + "/media");
  stored.WriteInt("OutputExtension", 4);
  stored.WriteInt("ThumbnailSrcType", 1);
  stored.WriteString("ImgSourcFolder", dir + "/media");
  stored.WriteString("ImgFilter", "*.avi");
  stored.WriteInt("UseFilter", 1);
  stored.WriteInt("IsSplit", 1);
  stored.WriteInt("Interval", 0);  // not checked on the folder road
  stored.WriteInt("Audio", 0);
  stored.WriteInt("Video", 0);
  stored.WriteInt("Image", 0);
  tag_JobRequest job;
  ASSERT_TRUE(Prepare("-M " + Q(dir + "/clip.avi") + " -D " + Q(dir + "/imgs"), job));
  EXPECT_EQ(job.nImageSource, 1);
  EXPECT_EQ(job.strImageFormat, "GIF");
  // Passed on as stored, while both destination fields get a closing separator.
  EXPECT_EQ(job.strMediaFolder, dir + "/media");
  EXPECT_EQ(job.strFileFilter, "*.avi");
  EXPECT_TRUE(job.bUseFileFilter);
  EXPECT_EQ(job.strImageDestination, dir + "/imgs/");
  EXPECT_EQ(job.strDestination, dir + "/imgs/");
  EXPECT_EQ(job.strSource, "");
  EXPECT_EQ(job.nSplitLength, 0);
  EXPECT_FALSE(job.bSplitEveryRange);
  // The stored kind 4 is not copied; on this road the record shows it only as the image format
  // GIF.
  EXPECT_EQ(job.nOutputKind, 0);
  EXPECT_EQ(job.nTargetFrameDuration, 0);
}

// Kind 7 decides the format, so the stored ImageType of JPEG loses to PNG. Unlike the folder road,
// this one fills in the source, the kind and the frame duration.
TEST_F(CommandLineJobTest, ImageJobFromTheSourceKeepsTheFormatOfItsKind) {
  stored.WriteInt("OutputExtension", 7);
  stored.WriteString("ImageType", "JPEG");
  stored.WriteInt("Audio", 0);
  stored.WriteInt("Video", 0);
  stored.WriteInt("Image", 0);  // no operation check for image jobs
  tag_JobRequest job;
  ASSERT_TRUE(Prepare("-M " + Q(dir + "/clip.avi") + " -D " + Q(dir + "/imgs"), job));
  EXPECT_EQ(job.nImageSource, 0);
  EXPECT_EQ(job.strImageFormat, "PNG");
  EXPECT_EQ(job.strSource, dir + "/clip.avi");
  EXPECT_EQ(job.nOutputKind, 7);
  EXPECT_EQ(job.nTargetFrameDuration, 400000);
  EXPECT_EQ(job.strVideoCodec, "Uncompressed (RGB)");
}

// The rows share one temporary folder, so "/a/b/c/" finds what the row before it made, and an
// existing folder counts as success. The long row exceeds 600 characters in total, though each
// folder name has only 200.
TEST_F(CommandLineJobTest, FolderCreation) {
  CCommandLineJob cmd("x");
  struct Case {
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {dir, true},
      {dir + "/", true},
      {dir + "/a/b/c", true},
      {dir + "/a/b/c/", true},
      {dir + "/d//e/", true},
      {dir + "/" + std::string(200, 'n') + "/" + std::string(200, 'm') + "/" + std::string(200, 'o'), true},
      {dir + "/clip.avi/x", false},
      {"selvane-relative-missing/x", false},
      {"selvane-relative-%s%d%n/x", false},  // a percent sign reaches the message as it stands
  };
  for (const Case& c : cases) {
    RecordedMessages().clear();
    EXPECT_EQ(cmd.CreateFolderPath(c.path), c.ok ? TRUE : FALSE) << c.path;
    if (c.ok) {
      // An empty path succeeds without making anything, and is_directory would be false for it.
      EXPECT_TRUE(c.path.empty() || fs::is_directory(c.path)) << c.path;
      EXPECT_TRUE(RecordedMessages().empty()) << c.path;
    } else {
      EXPECT_EQ(OnlyMessage(), "Can't create folder: " + c.path + ".");
    }
  }
  // A refused relative path must not leave its first folder behind in the working directory.
  EXPECT_FALSE(fs::exists("selvane-relative-missing"));
}

// A kind that Run doesn't handle ends with a nonzero result and no message, whereas a refused job
// gives a nonzero result with one. Asking for usage counts as success.
TEST_F(CommandLineJobTest, RunEndsWithoutAWindowForUnknownKindsAndZeroForUsage) {
  for (int kind : {8, 9, 10, 12, -1}) {
    RecordedMessages().clear();
    CMemoryProfile& profile = TestApplicationProfile();
    profile.values.clear();
    profile.WriteInt("OutputExtension", kind);
    // A destination that doesn't exist yet, so that any folder made before the kind is rejected
    // would be noticed.
    profile.WriteString("Upload", dir + "/never");
    CCommandLineJob cmd("-M " + Q(dir + "/clip.avi"));
    EXPECT_NE(cmd.Run(), 0) << kind;
    EXPECT_TRUE(RecordedMessages().empty()) << kind;
    EXPECT_FALSE(fs::exists(dir + "/never")) << kind;
  }
  // Removes the last unknown kind and the stored destination, so that the runs below start from
  // defaults and the final one reaches the source check.
  TestApplicationProfile().values.clear();
  CCommandLineJob usage("/?");
  EXPECT_EQ(usage.Run(), 0);
  EXPECT_EQ(OnlyMessage().substr(0, 6), "Usage:");
  RecordedMessages().clear();
  CCommandLineJob invalid("-D " + Q(dir + "/out"));
  EXPECT_NE(invalid.Run(), 0);
  EXPECT_EQ(OnlyMessage(), "Please, define source media file.");
}
