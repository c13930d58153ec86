// The program run from a shell, as a user or a script runs it: headless, with
// a registry store of the test's own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard error without the toolkit's own start-up notes.
std::string WithoutToolkitNotes(const std::string& text) {
  std::string kept;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    if (line.rfind("QStandardPaths:", 0) != 0) kept += line + "\n";
    begin = end + 1;
  }
  return kept;
}

class SelvaneProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/selvane-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directory(dir + "/registry");
    std::ofstream(dir + "/clip.avi") << "x";
    program = SELVANE_PROGRAM;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the program with these arguments; returns its exit status.
  int Run(const std::vector<std::string>& args) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen SELVANE_REGISTRY_DIR=" +
                          Quote(dir + "/registry") + " " + Quote(program);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote(dir + "/stdout.txt") + " 2>" + Quote(dir + "/stderr.txt") + " </dev/null";
    const int status = std::system(command.c_str());
    out = ReadAll(dir + "/stdout.txt");
    err = ReadAll(dir + "/stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void StoreSettings(const std::string& values) {
    std::ofstream(dir + "/registry/HKEY_CURRENT_USER.reg", std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]\r\n" << values << "\r\n";
  }

  std::string dir, program, out, err;
};

const char* const kUsage =
    "Usage: selvane.exe [/M] {Path} [/D] {path}\n\n/M - Path to media file\n/D - Path to destination folder.";

}  // namespace

TEST_F(SelvaneProgramTest, ParsesValidatesAndRunsTheJobInItsProgressDialog) {
  // The last folder is named d, and arrives through argv without being taken
  // for the switch /d. The source is no media file: the job runs, fails, says
  // so on standard error and ends non-zero.
  const std::string dest = dir + "/made/two/d";
  EXPECT_NE(Run({"-M", dir + "/clip.avi", "-D", dest}), 0);
  EXPECT_TRUE(fs::is_directory(dest));
  EXPECT_NE(WithoutToolkitNotes(err), "");
  EXPECT_EQ(err.find("Please, define"), std::string::npos) << err;
  // the command-line job writes no setting back
  EXPECT_FALSE(fs::exists(dir + "/registry/HKEY_CURRENT_USER.reg"));
}

TEST_F(SelvaneProgramTest, PathsWithBlanksAndSwitchSpellings) {
  std::ofstream(dir + "/my clip.avi") << "x";
  const std::string dest = dir + "/out folder";
  EXPECT_NE(Run({"/m", dir + "/my clip.avi", "\\D", dest}), 0);
  EXPECT_TRUE(fs::is_directory(dest));
  EXPECT_EQ(err.find("Please, define"), std::string::npos) << err;
}

TEST_F(SelvaneProgramTest, ValidationFailureEndsNonZeroWithItsMessageOnStandardError) {
  EXPECT_NE(Run({"-D", dir + "/out"}), 0);
  EXPECT_NE(err.find("Please, define source media file."), std::string::npos) << err;
  EXPECT_EQ(out, "");

  EXPECT_NE(Run({"-M", dir + "/clip.avi"}), 0);
  EXPECT_NE(err.find("Please, define destination folder."), std::string::npos) << err;

  EXPECT_NE(Run({"-M", dir + "/clip.avi", "-D", "selvane-relative-missing/x"}), 0);
  EXPECT_NE(err.find("Can't create folder: selvane-relative-missing/x."), std::string::npos) << err;
}

TEST_F(SelvaneProgramTest, UsageBox) {
  EXPECT_EQ(Run({"/?"}), 0);
  EXPECT_NE(err.find(kUsage), std::string::npos) << err;
  EXPECT_EQ(out, "");
  // Without a command line the program opens the main dialog, which the
  // dialog tests drive in-process.
}

TEST_F(SelvaneProgramTest, StoredSettingsDriveTheJob) {
  fs::create_directory(dir + "/media");
  StoreSettings("\"OutputExtension\"=dword:00000005\r\n\"ThumbnailSrcType\"=dword:00000001\r\n"
                "\"ImgSourcFolder\"=\"" + dir + "/media\"\r\n\"Upload\"=\"" + dir + "/stored\"");
  const std::string before = ReadAll(dir + "/registry/HKEY_CURRENT_USER.reg");
  ASSERT_EQ(Run({"ignored-token"}), 0) << err;
  // An image job of an empty media folder: the destination is made, no image.
  EXPECT_TRUE(fs::is_directory(dir + "/stored"));
  EXPECT_TRUE(fs::is_empty(dir + "/stored"));
  EXPECT_EQ(ReadAll(dir + "/registry/HKEY_CURRENT_USER.reg"), before);

  StoreSettings("\"OutputExtension\"=dword:00000009\r\n\"Upload\"=\"" + dir + "/never\"");
  EXPECT_NE(Run({"-M", dir + "/clip.avi"}), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(WithoutToolkitNotes(err), "");  // no message box
  EXPECT_FALSE(fs::exists(dir + "/never"));
}
