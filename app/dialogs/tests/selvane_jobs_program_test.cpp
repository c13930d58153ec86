// Image jobs of the program from a shell: headless, settings in a registry
// store of the test's own, media made with the ffmpeg tool.
#include "job_test_support.h"

#include <fstream>
#include <iterator>

using namespace jobtest;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The media and registry folders are made for each test, but `out` is only named, so the program
// has to create its destination itself.
class SelvaneImageJobTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directory(dir.File("registry"));
    media = dir.File("media");
    out = dir.File("out");
    fs::create_directory(media);
  }
  // Returns the program's exit code, or -1 if the shell was ended by a signal. `err` holds the
  // error output of the latest run only.
  int Run(const std::vector<std::string>& args) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen SELVANE_REGISTRY_DIR=" +
                          Quote(dir.File("registry")) + " " + Quote(SELVANE_PROGRAM);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >" + Quote(dir.File("stdout.txt")) + " 2>" + Quote(dir.File("stderr.txt")) + " </dev/null";
    const int status = std::system(command.c_str());
    err = ReadAll(dir.File("stderr.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Replaces all stored settings and selects a folder as the image source. `kind` must be a single
  // digit, as it completes an eight-digit number. `folder` is written without escaping, so it must
  // contain no quotes or backslashes.
  void StoreSettings(int kind, const std::string& folder, const std::string& more = "") {
    std::ofstream(dir.File("registry/HKEY_CURRENT_USER.reg"), std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]\r\n"
        << "\"OutputExtension\"=dword:0000000" << kind << "\r\n\"ThumbnailSrcType\"=dword:00000001\r\n"
        << "\"ImgSourcFolder\"=\"" << folder << "\"\r\n\"Quality\"=dword:0000005a\r\n" << more;
  }
  TempDir dir;
  std::string media, out, err;
};

}  // namespace

// Each media file has its own dominant colour and c.mpeg its own size as well, so an image made
// from the wrong file is noticed. The text file must not produce an image.
TEST_F(SelvaneImageJobTest, FolderRoadMakesOneImagePerMediaFile) {
  ASSERT_TRUE(MakeClip(media + "/a.avi", 1, 200, 30, 30));
  ASSERT_TRUE(MakeClip(media + "/b.mpg", 1, 30, 200, 30, 160, 120, "mpeg1video", false));
  ASSERT_TRUE(MakeClip(media + "/c.mpeg", 1, 30, 30, 200, 96, 64, "mpeg1video", false));
  std::ofstream(media + "/notes.txt") << "text";
  struct Case {
    int kind;
    const char* ext;
    const char* codec;
  } cases[] = {{3, "bmp", "bmp"}, {4, "gif", "gif"}, {5, "jpg", "mjpeg"}, {6, "tiff", "tiff"}, {7, "png", "png"}};
  for (const auto& c : cases) {
    fs::remove_all(out);
    StoreSettings(c.kind, media);
    ASSERT_EQ(Run({"-D", out}), 0) << err;
    const std::string e = c.ext;
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"a." + e, "b." + e, "c." + e})) << c.kind;
    const ImageFacts a = ReadImage(out + "/a." + e), cc = ReadImage(out + "/c." + e);
    EXPECT_EQ(a.codec, c.codec);
    EXPECT_EQ(a.width, 160);
    // The clip is made with 200 in this channel and 30 in the others. The limit of 170 leaves room
    // for lossy codecs and the GIF palette.
    EXPECT_GT(a.r, 170);
    EXPECT_EQ(cc.width, 96);
    EXPECT_EQ(cc.height, 64);
    EXPECT_GT(cc.b, 170);
  }
}

TEST_F(SelvaneImageJobTest, FilterPatternAndMissingFolder) {
  ASSERT_TRUE(MakeClip(media + "/a.avi", 1, 200, 30, 30));
  ASSERT_TRUE(MakeClip(media + "/b.avi", 1, 30, 200, 30));
  // Only b.avi matches "b*", so a.avi must leave no image.
  StoreSettings(7, media, "\"UseFilter\"=dword:00000001\r\n\"ImgFilter\"=\"b*\"\r\n");
  ASSERT_EQ(Run({"-D", out}), 0) << err;
  EXPECT_EQ(Listing(out), std::vector<std::string>{"b.png"});

  // The new settings carry no filter, so the missing folder is what makes this run fail.
  StoreSettings(7, dir.File("no-such-folder"));
  EXPECT_NE(Run({"-D", dir.File("out2")}), 0);
  EXPECT_NE(err.find("Path to Media folders invalid."), std::string::npos) << err;
}

TEST_F(SelvaneImageJobTest, AJobThatFailsSaysSoAndEndsNonZero) {
  // Images from a source file that is no media.
  std::ofstream(dir.File("clip.avi")) << "x";
  // Written directly because StoreSettings would select the folder as source, while this job has
  // to read the file given with -M.
  std::ofstream(dir.File("registry/HKEY_CURRENT_USER.reg"), std::ios::binary)
      << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]\r\n\"OutputExtension\"=dword:00000005\r\n";
  EXPECT_NE(Run({"-M", dir.File("clip.avi"), "-D", out}), 0);
  // Any line of error output is enough; its wording is not fixed here.
  EXPECT_NE(err.find("\n"), std::string::npos);
  EXPECT_TRUE(Listing(out).empty());
}
