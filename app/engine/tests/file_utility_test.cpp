/*
 * Checks on real files that CFileUtility reads CR LF as LF and writes LF as CR LF. SetUp makes a
 * fresh directory under /tmp for each test and TearDown deletes it, so no file carries over. Raw
 * reads the bytes untranslated, so that a write can be judged without relying on ReadTextFile.
 */
#include "file_utility.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {
class FileUtilityTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/selvane-fileutil-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string Raw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
};
}  // namespace

TEST_F(FileUtilityTest, ReadsLongFilesWholeWithCrLfAsLf) {
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "0:0:" + std::to_string(i) + "-0:0:" + std::to_string(i + 1) + "\r\n";
  lines += "lone\rcr\r";
  {
    std::ofstream out(dir + "/r.txt", std::ios::binary);
    out << lines;
  }
  std::string expected;
  // Only a CR directly before an LF is dropped. The lone CR and the one at the very end, which has
  // no next character to look at, must survive.
  for (size_t i = 0; i < lines.size(); ++i)
    if (!(lines[i] == '\r' && i + 1 < lines.size() && lines[i + 1] == '\n')) expected += lines[i];
  CFileUtility util;
  EXPECT_GT(lines.size(), 255u * 4);
  EXPECT_EQ(util.ReadTextFile(dir + "/r.txt"), expected);
}

TEST_F(FileUtilityTest, MissingFileReadsEmpty) {
  CFileUtility util;
  EXPECT_EQ(util.ReadTextFile(dir + "/none.txt"), "");
  EXPECT_EQ(util.ReadTextFile(dir), "");
}

TEST_F(FileUtilityTest, WritesLfAsCrLfAndTruncates) {
  CFileUtility util;
  util.WriteTextFile(dir + "/w.rg", std::string(600, 'x'));
  // Far shorter than the 600 characters before it, so any that were not truncated would show up in
  // Raw.
  util.WriteTextFile(dir + "/w.rg", "a-b\nc");
  EXPECT_EQ(Raw(dir + "/w.rg"), "a-b\r\nc");
  EXPECT_EQ(util.ReadTextFile(dir + "/w.rg"), "a-b\nc");
  util.WriteTextFile(dir + "/missing/w.rg", "x");  // silent
}
