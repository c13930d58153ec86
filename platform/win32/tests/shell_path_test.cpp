/*
 * Checks the path functions on paths with forward slashes. Most cases are rows of one table, which
 * Apply dispatches by function name, running the call on a fresh copy of the path. Separate tests
 * cover the pointer that PathAddBackslash returns and the shortening done by PathCompactPath,
 * which measures text through a function the test installs.
 */
#include <gtest/gtest.h>
#include <win32/shell_path.h>

#include <cstring>
#include <string>

namespace {

struct Case {
  const char* function;
  const char* path;
  const char* argument;
  const char* expected;  // the buffer afterwards, or the returned text
  int result;            // BOOL result, -1 when the function returns none
};

// Runs the function named in the row on a local copy, since most of them edit their buffer in
// place. Functions that return a pointer into the buffer have that text copied into the result
// before the buffer goes away. An unknown name would return the path unchanged with -1.
std::string Apply(const Case& c, int* result) {
  char buf[MAX_PATH];
  // The copy is unbounded, so a path in the table must be shorter than MAX_PATH.
  std::strcpy(buf, c.path);
  std::string f = c.function;
  *result = -1;
  if (f == "Append") *result = PathAppend(buf, c.argument) ? 1 : 0;
  else if (f == "AddBackslash") *result = PathAddBackslash(buf) ? 1 : 0;
  else if (f == "RemoveFileSpec") *result = PathRemoveFileSpec(buf) ? 1 : 0;
  else if (f == "StripPath") PathStripPath(buf);
  else if (f == "FindFileName") return PathFindFileName(buf);
  else if (f == "FindExtension") return PathFindExtension(buf);
  else if (f == "RemoveExtension") PathRemoveExtension(buf);
  else if (f == "AddExtension") *result = PathAddExtension(buf, c.argument) ? 1 : 0;
  else if (f == "RenameExtension") *result = PathRenameExtension(buf, c.argument) ? 1 : 0;
  return buf;
}

}  // namespace

TEST(ShellPath, TableOfCases) {
  // Long enough that a separator plus "abc", or ".gif", makes MAX_PATH + 1 characters, which
  // cannot fit. The rows point into this string, so it must outlive the table.
  const std::string longName(MAX_PATH - 3, 'x');
  // Rules worth knowing: a dot in a folder name starts no extension, and neither does one followed
  // by a space. AddExtension leaves an existing extension alone and returns 0, and uses .exe when
  // given null. RemoveFileSpec returns 0 when there was nothing to remove.
  const Case cases[] = {
      {"Append", "/srv/out", "Files/", "/srv/out/Files/", 1},
      {"Append", "/srv/out/", "clip.avi", "/srv/out/clip.avi", 1},
      {"Append", "/srv/out", "/abs", "/srv/out/abs", 1},  // a leading separator stays inside
      {"Append", "", "name", "name", 1},
      {"Append", "/srv/out", "", "/srv/out", 1},
      {"Append", "/srv/out/sub", "../clip.avi", "/srv/out/clip.avi", 1},
      {"Append", "/srv/./out", "x", "/srv/out/x", 1},
      {"Append", longName.c_str(), "abc", longName.c_str(), 0},  // too long: unchanged
      {"AddBackslash", "/srv/out", nullptr, "/srv/out/", 1},
      {"AddBackslash", "/srv/out/", nullptr, "/srv/out/", 1},
      {"AddBackslash", "", nullptr, "", 1},
      {"RemoveFileSpec", "/srv/out/clip.avi", nullptr, "/srv/out", 1},
      {"RemoveFileSpec", "/srv/out/", nullptr, "/srv/out", 1},
      {"RemoveFileSpec", "/clip.avi", nullptr, "/", 1},
      {"RemoveFileSpec", "/", nullptr, "/", 0},
      {"RemoveFileSpec", "clip.avi", nullptr, "", 1},
      {"RemoveFileSpec", "", nullptr, "", 0},
      {"StripPath", "/srv/out/clip.avi", nullptr, "clip.avi", -1},
      {"StripPath", "/srv/out/", nullptr, "out/", -1},
      {"StripPath", "clip.avi", nullptr, "clip.avi", -1},
      {"FindFileName", "/srv/out/clip.avi", nullptr, "clip.avi", -1},
      {"FindFileName", "/srv/out/", nullptr, "out/", -1},
      {"FindFileName", "clip", nullptr, "clip", -1},
      {"FindExtension", "/srv/out/clip.tar.gz", nullptr, ".gz", -1},
      {"FindExtension", "/srv/o.ut/clip", nullptr, "", -1},
      {"FindExtension", "/srv/out/clip. avi", nullptr, "", -1},
      {"FindExtension", "/srv/out/.hidden", nullptr, ".hidden", -1},
      {"RemoveExtension", "/srv/out/clip.avi", nullptr, "/srv/out/clip", -1},
      {"RemoveExtension", "/srv/o.ut/clip", nullptr, "/srv/o.ut/clip", -1},
      {"AddExtension", "/srv/out/frame", ".bmp", "/srv/out/frame.bmp", 1},
      {"AddExtension", "/srv/out/frame.jpg", ".bmp", "/srv/out/frame.jpg", 0},
      {"AddExtension", "/srv/out/run", nullptr, "/srv/out/run.exe", 1},
      {"RenameExtension", "/srv/out/frame.bmp", ".gif", "/srv/out/frame.gif", 1},
      {"RenameExtension", "/srv/out/frame", ".gif", "/srv/out/frame.gif", 1},
      {"RenameExtension", "/srv/o.ut/frame", ".gif", "/srv/o.ut/frame.gif", 1},
      {"RenameExtension", longName.c_str(), ".gif", longName.c_str(), 0},
  };
  for (const Case& c : cases) {
    int result = -1;
    std::string got = Apply(c, &result);
    EXPECT_EQ(got, c.expected) << c.function << "(\"" << c.path << "\")";
    EXPECT_EQ(result, c.result) << c.function << "(\"" << c.path << "\")";
  }
}

TEST(ShellPath, AddBackslashReturnsTheEndAndRefusesOverflow) {
  char buf[MAX_PATH] = "/srv";
  // The result points at the new terminating null: four characters, the added slash at index 4,
  // the end at 5.
  EXPECT_EQ(PathAddBackslash(buf), buf + 5);
  // With its null this text fills the buffer, so there is no room for a slash. The call returns
  // null and must leave the text alone.
  std::string full(MAX_PATH - 1, 'x');
  std::strcpy(buf, full.c_str());
  EXPECT_EQ(PathAddBackslash(buf), nullptr);
  EXPECT_EQ(std::string(buf), full);
}

namespace {
// every character 10 pixels wide
int TenPixels(HDC, LPCSTR, int length) { return length * 10; }
}  // namespace

TEST(ShellPath, CompactPathCutsTheFolderThenTheName) {
  char buf[MAX_PATH] = "/srv/out/clip.avi";
  SetPathCompactTextWidth(nullptr);
  EXPECT_FALSE(PathCompactPath(nullptr, buf, 10));  // nothing to measure with: unchanged
  EXPECT_STREQ(buf, "/srv/out/clip.avi");
  SetPathCompactTextWidth(TenPixels);
  // With ten pixels a character, width 160 allows 16: 9 for "/clip.avi", 3 for the dots and 4 left
  // for "/srv". At 120 no folder text fits, below that the name itself is cut, and at 20 not even
  // the dots fit.
  struct {
    const char* path;
    UINT width;
    const char* expected;
  } cases[] = {
      {"/srv/out/clip.avi", 170, "/srv/out/clip.avi"},
      {"/srv/out/clip.avi", 160, "/srv.../clip.avi"},
      {"/srv/media/out/clip.avi", 190, "/srv/me.../clip.avi"},
      {"/srv/out/clip.avi", 120, ".../clip.avi"},
      {"/srv/out/clip.avi", 70, "clip..."},
      {"clip.avi", 50, "cl..."},
      {"/srv/out/clip.avi", 20, ""},
  };
  for (const auto& c : cases) {
    std::strcpy(buf, c.path);
    EXPECT_TRUE(PathCompactPath(nullptr, buf, c.width));
    EXPECT_STREQ(buf, c.expected) << c.path << " in " << c.width;
    EXPECT_LE(std::strlen(buf) * 10, c.width);
  }
  // The installed function stays in effect between calls, so it is removed again for the tests
  // that run later.
  SetPathCompactTextWidth(nullptr);
}
