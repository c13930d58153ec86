// The application object, texts, message boxes and the settings profile.
#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "test_resource.h"

namespace fs = std::filesystem;
namespace seams = selvane::mfc::testing;

// Tests command-line rebuilding, strings, message boxes and the settings profile against one
// application object, built on first use and kept for the whole process. The fixture gives each
// test a fresh temporary directory for the settings store and resets the test seams before and
// after it. A registry key set on the application outlives its test, so a test that depends on one
// sets it first.
CWinApp& TestApp() {
  static CWinApp app("MfcTests");
  return app;
}

namespace {

class AppTest : public ::testing::Test {
 protected:
  // The store directory is put in the environment before the application is first built and before
  // the test touches the profile. A failed assertion ends the setup at once, leaving dir empty.
  void SetUp() override {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/mfc-app-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv("SELVANE_REGISTRY_DIR", dir.c_str(), 1);
    TestApp();
    seams::EnsureUi();
    seams::ResetSeams();
  }
  void TearDown() override {
    seams::ResetSeams();
    fs::remove_all(dir);
  }
  // Returns the store's raw bytes, with line endings untouched. A store that was never written
  // gives an empty string.
  std::string Hive() const {
    std::ifstream in(dir + "/HKEY_CURRENT_USER.reg", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir;
};

// The program name is dropped. A switch mark followed by exactly one character stays bare, while
// other arguments are quoted: /D is a switch, but /MX and a lone dash are not. An empty argument
// survives as a pair of quotes.
TEST_F(AppTest, CommandLineIsRebuiltWithEveryNonSwitchArgumentQuoted) {
  struct Case {
    std::vector<const char*> args;
    const char* expected;
  } cases[] = {
      {{"Selvane"}, ""},
      {{"Selvane", "-M", "/srv/in.avi", "/D", "/srv/out/d"}, "-M \"/srv/in.avi\" /D \"/srv/out/d\""},
      {{"Selvane", "/m", "a b.avi"}, "/m \"a b.avi\""},
      {{"Selvane", "\\D", ""}, "\\D \"\""},
      {{"Selvane", "/?"}, "/?"},
      {{"Selvane", "/MX", "-"}, "\"/MX\" \"-\""},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // The cast matches the mutable argument array that main receives.
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(AfxBuildCommandLine(static_cast<int>(argv.size()), argv.data()), c.expected);
  }
}

TEST_F(AppTest, CStringOperationsTheDialogsUse) {
  CString s("  Folder: %s  ");
  EXPECT_EQ(CString(s).Trim(), "Folder: %s");
  EXPECT_EQ(CString(s).TrimLeft(), "Folder: %s  ");
  EXPECT_EQ(CString(s).TrimRight(), "  Folder: %s");
  CString path("/srv/media/clip.avi");
  EXPECT_EQ(path.Find('/'), 0);
  EXPECT_EQ(path.Find("media"), 5);
  // Searching from 1 skips the leading slash, so the next match is the one after "/srv", at index
  // 4. The result still counts from the start of the string.
  EXPECT_EQ(path.Find('/', 1), 4);
  EXPECT_EQ(path.Find("nothing"), -1);
  EXPECT_EQ(path.ReverseFind('/'), 10);
  EXPECT_EQ(path.Mid(11), "clip.avi");
  EXPECT_EQ(path.Mid(11, 4), "clip");
  // Out-of-range requests are clamped: a start past the end gives an empty string, too large a
  // count gives the whole string, and a negative count gives nothing.
  EXPECT_EQ(path.Mid(100), "");
  EXPECT_EQ(path.Left(4), "/srv");
  EXPECT_EQ(path.Right(3), "avi");
  EXPECT_EQ(path.Right(100), path);
  EXPECT_EQ(path.Left(-1), "");
  EXPECT_TRUE(CString("Done") == "Done");
  EXPECT_FALSE(CString("Done") == "done");
  EXPECT_EQ(CString("Done").CompareNoCase("dONE"), 0);
  EXPECT_LT(CString("abc").Compare("abd"), 0);

  CString name("Opening...");
  CString caption;
  // The CString object itself is passed for %s, without a cast to a character pointer.
  caption.Format("Status - %s (%d%s)", name, 50, "%");
  EXPECT_EQ(caption, "Status - Opening... (50%)");
  CString written;
  // Integer division drops the remainder, so 3000 / 1024 prints as 2.
  written.Format("Written:\t%d (KB)", 3000 / 1024);
  EXPECT_EQ(written, "Written:\t2 (KB)");

  CString loaded;
  EXPECT_TRUE(loaded.LoadString(IDS_HELLO));
  EXPECT_EQ(loaded, "Hello, \"quoted\" world.\n\tTabbed.");
  EXPECT_FALSE(loaded.LoadString(9999));
  EXPECT_TRUE(loaded.LoadString(5001));  // compiled into a static library
  EXPECT_EQ(loaded, "From the static library.");
  // The string still holds the text loaded just before, so the next check proves that a failed
  // load clears it.
  EXPECT_FALSE(loaded.LoadString(9998));
  EXPECT_TRUE(loaded.IsEmpty());
  CString question;
  question.Format(IDS_FORMAT, "/srv/x");
  EXPECT_EQ(question, "Folder don't exist: /srv/x. Create folder?");

  CString buffer;
  std::snprintf(buffer.GetBuffer(32), 32, "%05d", 42);
  // Sets the length from the terminator: five characters remain, not the 32 reserved.
  buffer.ReleaseBuffer();
  EXPECT_EQ(buffer.GetLength(), 5);
  EXPECT_EQ(buffer, "00042");
}

// The script holds a single answer, used up by the first box. The second box then answers No
// because its default is the second button, and the third answers Yes.
TEST_F(AppTest, MessageBoxesAreRecordedAndAnsweredFromTheScript) {
  seams::EnableMessageBoxSeam();
  seams::PushMessageBoxAnswer(IDNO);
  EXPECT_EQ(AfxMessageBox("Folder don't exist: /x. Create folder?", MB_YESNO | MB_ICONQUESTION), IDNO);
  // An empty script takes the default button.
  EXPECT_EQ(AfxMessageBox("Second?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(AfxMessageBox("Third?", MB_YESNO), IDYES);
  EXPECT_EQ(AfxMessageBox(IDS_HELLO, MB_OK | MB_ICONEXCLAMATION), IDOK);
  auto calls = seams::TakeMessageBoxCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].text, "Folder don't exist: /x. Create folder?");
  EXPECT_EQ(calls[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(calls[0].caption, "MfcTests");
  EXPECT_EQ(calls[3].text, "Hello, \"quoted\" world.\n\tTabbed.");
  // The mask isolates the icon bits from the button bits in the recorded type.
  EXPECT_EQ(calls[3].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
}

// The message box seam is not enabled here, so the boxes take the path for a missing display.
TEST_F(AppTest, WithoutADisplayABoxWritesItsTextToStandardErrorAndTakesTheDefault) {
  ::testing::internal::CaptureStderr();
  int yes = MessageBox(nullptr, "Headless question?", "Selvane", MB_YESNO | MB_ICONQUESTION);
  int no = MessageBox(nullptr, "Headless default no?", "Selvane", MB_YESNO | MB_DEFBUTTON2);
  int ok = MessageBox(nullptr, "Usage: selvane", "Selvane", MB_OK);
  // Ends the capture before the checks, so their own failure messages reach the real error stream.
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(yes, IDYES);
  EXPECT_EQ(no, IDNO);
  EXPECT_EQ(ok, IDOK);
  EXPECT_NE(err.find("Headless question?\n"), std::string::npos);
  EXPECT_NE(err.find("Headless default no?\n"), std::string::npos);
  EXPECT_NE(err.find("Usage: selvane\n"), std::string::npos);
}

// The worker waits inside MessageBox until the UI thread has shown the box, so this thread has to
// keep pumping messages.
TEST_F(AppTest, ABoxAskedForFromAWorkerThreadShowsOnTheUiThread) {
  seams::EnableMessageBoxSeam();
  seams::PushMessageBoxAnswer(IDNO);
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = MessageBox(nullptr, "Unknown error.", "Selvane", MB_YESNO | MB_ICONHAND);
    // Set after the answer is stored, so the loop below can't stop before the result is there.
    done = true;
  });
  // Joining straight away would block the thread that must show the box. The bound of 500 rounds
  // stops the pumping if no answer comes.
  for (int i = 0; i < 500 && !done; ++i) AfxPumpMessages(10);
  worker.join();
  EXPECT_EQ(answer, IDNO);
  auto calls = seams::TakeMessageBoxCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Unknown error.");
  EXPECT_EQ(calls[0].type, static_cast<UINT>(MB_YESNO | MB_ICONHAND));
  EXPECT_FALSE(calls[0].askedFromUiThread);
  EXPECT_TRUE(calls[0].shownOnUiThread);
}

TEST_F(AppTest, ProfileValuesGoToTheApplicationKeyAndComeBack) {
  CWinApp& app = TestApp();
  app.SetRegistryKey("SelvaneTest");
  // Nothing stored yet: defaults, and reading creates nothing.
  EXPECT_EQ(app.GetProfileInt("", "Interval", 1), 1u);
  EXPECT_EQ(app.GetProfileString("", "Source", "none"), "none");
  EXPECT_EQ(app.GetProfileString("", "Source"), "");
  // The store file must not appear as a side effect of reading defaults.
  EXPECT_FALSE(fs::exists(dir + "/HKEY_CURRENT_USER.reg"));

  EXPECT_TRUE(app.WriteProfileInt("", "Interval", 25));
  // A negative number is stored as its 32-bit pattern, ffffffff in the file, and the cast to int
  // further down turns it back into -1.
  EXPECT_TRUE(app.WriteProfileInt("", "mpeg_Layer", -1));
  EXPECT_TRUE(app.WriteProfileString("", "Source", "/srv/a b/clip.avi"));
  EXPECT_TRUE(app.WriteProfileString("Sub", "Name", "inner"));
  EXPECT_EQ(app.GetProfileInt("", "Interval", 1), 25u);
  EXPECT_EQ(static_cast<int>(app.GetProfileInt("", "mpeg_Layer", 0)), -1);
  EXPECT_EQ(app.GetProfileString("", "Source"), "/srv/a b/clip.avi");
  EXPECT_EQ(app.GetProfileString("Sub", "Name"), "inner");
  // The name exists only in the Sub section, so the lookup in the unnamed section must not find
  // it.
  EXPECT_EQ(app.GetProfileString("", "Name", "not here"), "not here");

  const std::string hive = Hive();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(hive.rfind("REGEDIT4", 0), 0u) << hive;
  EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\SelvaneTest\\MfcTests]"), std::string::npos) << hive;
  // The value is written as eight hexadecimal digits: 25 is 00000019.
  EXPECT_NE(hive.find("\"Interval\"=dword:00000019"), std::string::npos) << hive;
  EXPECT_NE(hive.find("\"mpeg_Layer\"=dword:ffffffff"), std::string::npos) << hive;
  EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\SelvaneTest\\MfcTests\\Sub]"), std::string::npos) << hive;

  // A text value is not an integer, and an integer is not a text: defaults.
  EXPECT_EQ(app.GetProfileInt("", "Source", 7), 7u);
  EXPECT_EQ(app.GetProfileString("", "Interval", "d"), "d");
}

TEST_F(AppTest, AHandWrittenStoreIsReadAsItStands) {
  {
    // The inner scope closes the stream, so the text is on disk before the profile is read.
    std::ofstream out(dir + "/HKEY_CURRENT_USER.reg", std::ios::binary);
    out << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Hand\\MfcTests]\r\n\"TimeFormat\"=dword:00000002\r\n"
           "\"ZoneFile\"=\"/srv/ranges.txt\"\r\n\r\n";
  }
  CWinApp& app = TestApp();
  app.SetRegistryKey("Hand");
  EXPECT_EQ(app.GetProfileInt("", "TimeFormat", 0), 2u);
  EXPECT_EQ(app.GetProfileString("", "ZoneFile"), "/srv/ranges.txt");
  // Puts back the key the other profile test uses, since the application object is shared.
  app.SetRegistryKey("SelvaneTest");
}

}  // namespace
