/*
 * Checks the conversions between UTF-8 and 16-bit text, the string helpers and wsprintf. The main
 * rules are how lengths count the terminating null, what a short buffer returns and how malformed
 * input is replaced.
 */
#include <gtest/gtest.h>
#include <win32/error.h>
#include <win32/text.h>

#include <vector>

TEST(Text, MultiByteToWideCharLengthRules) {
  // Seven bytes become 1 + 1 + 2 = 4 units, or 5 with the null. The first 3 bytes hold two
  // characters.
  const char* src = "a\xC3\xA9\xF0\x9F\x8E\xAC";  // a, e-acute, clapper board (a surrogate pair)
  // -1: counts and writes the terminating null
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, src, -1, nullptr, 0), 5);
  // explicit length: no null
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, src, 3, nullptr, 0), 2);
  WCHAR out[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, src, -1, out, 8), 5);
  EXPECT_EQ(std::u16string(out), u"a\u00E9\U0001F3AC");
  // too small: fails with the system's error
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, src, -1, out, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // A length of 0 is an invalid argument, not an empty string.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, src, 0, out, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Text, InvalidSequences) {
  const char bad[] = "x\xC3(\xFFz";
  WCHAR out[16] = {};
  // The C3 lacks its continuation byte and is replaced alone, keeping the bracket: five units plus
  // the null.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bad, -1, out, 16), 6);
  EXPECT_EQ(std::u16string(out), u"x\uFFFD(\uFFFDz");
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bad, -1, out, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // overlong form of '/' and an encoded surrogate are not accepted either
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), u"\uFFFD\uFFFD");
  // Each byte of the refused sequence gets its own replacement character.
  EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

TEST(Text, WideCharToMultiByteLengthRules) {
  const WCHAR src[] = u"a\u00E9\U0001F3AC";
  // 1 + 2 + 4 bytes plus the null.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, src, -1, nullptr, 0, nullptr, nullptr), 8);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, src, 2, nullptr, 0, nullptr, nullptr), 3);
  char out[16] = {};
  // Starts as TRUE so that the call has to clear it.
  BOOL usedDefault = TRUE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, src, -1, out, 16, "?", &usedDefault), 8);
  EXPECT_STREQ(out, "a\xC3\xA9\xF0\x9F\x8E\xAC");
  EXPECT_FALSE(usedDefault);
  // Seven bytes would hold the text but not its null.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, src, -1, out, 7, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // a lone surrogate becomes U+FFFD
  const WCHAR lone[] = {u'a', 0xD800, u'b', 0};
  // The literal is split because b is a hex digit and would otherwise extend the escape.
  EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD" "b");
}

TEST(Text, CopyHelpersAlwaysTerminate) {
  char buf[4];
  lstrcpynA(buf, "abcdef", 4);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrcmpiA("Files", "fILES"), 0);
  // Case is ignored here; by byte value B would come before a.
  EXPECT_LT(lstrcmpiA("a", "B"), 0);
}

TEST(Text, WsprintfTakesSixteenBitWideStrings) {
  char out[1100];
  const WCHAR clsid[] = u"{6B6D0800-9ADA-11D0-A520-00A0D10129C0}";
  // 6 characters of prefix and 38 of GUID text.
  EXPECT_EQ(wsprintf(out, "CLSID\\%ls", clsid), 44);
  EXPECT_STREQ(out, "CLSID\\{6B6D0800-9ADA-11D0-A520-00A0D10129C0}");
  wsprintf(out, "%s/%s %d %5.2f %-4x| %I64d %c%%", "dir", "name", -3, 2.5, 255u, 1LL << 40, 'z');
  EXPECT_STREQ(out, "dir/name -3  2.50 ff  | 1099511627776 z%");
  std::string longText(2000, 'a');
  EXPECT_EQ(wsprintf(out, "%s", longText.c_str()), 1023);  // the system's limit
}
