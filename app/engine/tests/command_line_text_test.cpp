#include "command_line_text.h"

#include <gtest/gtest.h>

namespace {
struct Case {
  const char* text;
  ECommandLineResult result;
  const char* source;
  const char* destination;
};
}  // namespace

TEST(ParseCommandLineText, TableOfCommandLines) {
  const Case cases[] = {
      {"-M /a/b.avi -D /out", ECommandLineResult::Parsed, "/a/b.avi", "/out"},
      {"/m /a/b.avi /d /out", ECommandLineResult::Parsed, "/a/b.avi", "/out"},
      {"\\M /a/b.avi \\D /out", ECommandLineResult::Parsed, "/a/b.avi", "/out"},
      {"/M \"/media/my clip.avi\" /D /out", ECommandLineResult::Parsed, "/media/my clip.avi", "/out"},
      {"/M \"/a b.avi\" /D \"/x y/\"", ECommandLineResult::Parsed, "/a b.avi", "/x y/"},
      // a value may follow its switch after any number of blanks
      {"/M     /a.avi    /D    /out   ", ECommandLineResult::Parsed, "/a.avi", "/out"},
      // an unquoted path with a blank keeps only its first word
      {"/M /media/my clip.avi /D /out", ECommandLineResult::Parsed, "/media/my", "/out"},
      // /M alone, or followed at once by /D, empties the source
      {"/M", ECommandLineResult::Parsed, "", "stored-dest"},
      {"/M /D /out", ECommandLineResult::Parsed, "", "/out"},
      // an unquoted path cut where "/d " stands inside it
      {"/D /srv/out/d next", ECommandLineResult::Parsed, "stored-src", "next"},
      {"/D \\srv\\d x", ECommandLineResult::Parsed, "stored-src", "x"},
      // quoted, the same path stays whole (argv arguments arrive quoted)
      {"\"-M\" \"/srv/in.avi\" -D \"/srv/out/d\"", ECommandLineResult::Parsed, "stored-src", "/srv/out/d"},
      {"-M \"/srv/in.avi\" -D \"/srv/out/d\"", ECommandLineResult::Parsed, "/srv/in.avi", "/srv/out/d"},
      // a later switch of the same kind wins
      {"/M a /M b", ECommandLineResult::Parsed, "b", "stored-dest"},
      // tokens that follow no switch are ignored; other letters are plain text
      {"alpha beta", ECommandLineResult::Parsed, "stored-src", "stored-dest"},
      {"/x /a.avi", ECommandLineResult::Parsed, "stored-src", "stored-dest"},
      {"/Mx /a.avi", ECommandLineResult::Parsed, "stored-src", "stored-dest"},
      // a tab is an ordinary character
      {"/M a\tb", ECommandLineResult::Parsed, "a\tb", "stored-dest"},
      // text before a quote stays in the token
      {"/M ab\"c d\"", ECommandLineResult::Parsed, "abc d", "stored-dest"},
      // unfinished quotes run to the end
      {"/M \"/a b", ECommandLineResult::Parsed, "/a b", "stored-dest"},
      // usage wherever it stands, followed by a blank or the end
      {"/?", ECommandLineResult::UsageRequested, "stored-src", "stored-dest"},
      {"-?", ECommandLineResult::UsageRequested, "stored-src", "stored-dest"},
      {"/M /a.avi /? /D /out", ECommandLineResult::UsageRequested, "stored-src", "stored-dest"},
      {"/?x", ECommandLineResult::Parsed, "stored-src", "stored-dest"},
      {"\"/?\"", ECommandLineResult::Parsed, "stored-src", "stored-dest"},
      {" ", ECommandLineResult::Parsed, "stored-src", "stored-dest"},
  };
  for (const Case& c : cases) {
    // "stored-" values stand for what the registry gave; the usage box case
    // must leave them as well, since it returns before assigning.
    std::string source = "stored-src", destination = "stored-dest";
    const ECommandLineResult result = ParseCommandLineText(c.text, source, destination);
    EXPECT_EQ(result, c.result) << c.text;
    if (result == ECommandLineResult::UsageRequested) continue;
    EXPECT_EQ(source, c.source) << c.text;
    EXPECT_EQ(destination, c.destination) << c.text;
  }
}

TEST(ParseCommandLineText, NoLengthLimitOnPaths) {
  const std::string longPath = "/" + std::string(10000, 'p') + "/clip.avi";
  std::string source, destination;
  ParseCommandLineText("-M \"" + longPath + "\" -D " + longPath, source, destination);
  EXPECT_EQ(source, longPath);
  EXPECT_EQ(destination, longPath);
}

TEST(ParseCommandLineText, UsageText) {
  EXPECT_STREQ(g_pszCommandLineUsage,
               "Usage: selvane.exe [/M] {Path} [/D] {path}\n\n/M - Path to media file\n/D - Path to destination folder.");
}
