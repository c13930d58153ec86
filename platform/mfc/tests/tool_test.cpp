// The resource compiler on small scripts of the tests' own.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Runs the resource compiler as a separate process on scripts written to a temporary directory and
// judges it by exit status, generated C++ and messages. Compile writes the script, starts the tool
// and reads both files back; any header the script includes has to be put there with Write first.
// One test looks for exact fragments of the output, the other checks that broken scripts are
// refused with a message that names the mistake.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mfc-rc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // tool starts.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
  // Compiles script.rc; returns the exit status, the output in out and the messages in err.
  int Compile(const std::string& script, std::string& out, std::string& err) {
    Write("script.rc", script);
    std::string cmd = "'" MFC_PYTHON "' '" MFC_RC_TOOL "' '" + dir + "/script.rc' -o '" + dir + "/out.cpp' 2> '" +
                      dir + "/err.txt'";
    int raw = std::system(cmd.c_str());
    std::ifstream e(dir + "/err.txt");
    err.assign(std::istreambuf_iterator<char>(e), {});
    std::ifstream o(dir + "/out.cpp");
    out.assign(std::istreambuf_iterator<char>(o), {});
    // system returns a wait status, so the exit code has to be unpacked; -1 stands for a tool that
    // did not exit normally.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string dir;
};

TEST_F(ToolTest, StylesIdsAndConditionsComeOutAsTheScriptSays) {
  Write("ids.h", "#define IDD_ONE 300\n#define IDC_BOX 1001\n#define IDC_LIST 1002\n#define WANT_B 1\n");
  std::string out, err;
  int status = Compile(R"(#include "ids.h"
#include <windows.h>
/* a comment
   over lines */
IDD_ONE DIALOG 0, 0, 100, 50
STYLE WS_CHILD | DS_CONTROL
BEGIN
    LTEXT "Plain", IDC_STATIC, 1, 2, 30, 8
    LTEXT "No group", 1003, 1, 12, 30, 8, NOT WS_GROUP
    COMBOBOX IDC_BOX, 1, 20, 40, 60, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL
#if WANT_B && !defined(NOT_DEFINED)
    PUSHBUTTON "B", 1004, 50, 2, 30, 14
#else
    PUSHBUTTON "Not B", 1005, 50, 2, 30, 14
#endif
    LISTBOX IDC_LIST, 50, 20, 40, 20, LBS_SORT // trailing comment
END
STRINGTABLE
BEGIN
    12, "Comma ""form"""
    13  "Tab\there"
END
)",
                       out, err);
  ASSERT_EQ(status, 0) << err;
  // 0x50000000 is WS_CHILD | WS_VISIBLE and 0x00020000 is WS_GROUP, which LTEXT adds by itself.
  // IDC_STATIC is -1, stored as 65535 in 16 bits.
  EXPECT_NE(out.find(R"({65535u, "Static", 0x50020000u, 0x00000000u, 1, 2, 30, 8, "Plain", 0u})"), std::string::npos) << out;
  // NOT WS_GROUP takes the default 0x00020000 away again.
  EXPECT_NE(out.find(R"({1003u, "Static", 0x50000000u)"), std::string::npos) << out;
  // Child and visible, plus WS_VSCROLL 0x200000, the default WS_TABSTOP 0x10000, CBS_SORT 0x100
  // and CBS_DROPDOWN 2.
  EXPECT_NE(out.find(R"({1001u, "ComboBox", 0x50210102u)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({1004u, "Button", 0x50010000u)"), std::string::npos) << out;
  EXPECT_EQ(out.find("Not B"), std::string::npos) << out;
  // WS_BORDER 0x800000 and LBS_NOTIFY 1 are defaults; LBS_SORT adds 2.
  EXPECT_NE(out.find(R"({1002u, "ListBox", 0x50800003u)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({{300u, nullptr}, 0x40000400u)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({12u, "Comma \"form\""})"), std::string::npos) << out;
  // The tab comes out as a three-digit octal escape, which cannot swallow the letter after it.
  EXPECT_NE(out.find(R"({13u, "Tab\011here"})"), std::string::npos) << out;
}

TEST_F(ToolTest, MistakesStopTheBuildAndNameTheLine) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"1 DIALOG 0,0,10,10\nBEGIN\n  SLIDER \"x\", 1, 0, 0, 1, 1\nEND\n", "script.rc:3: unknown control statement"},
      {"1 DIALOG 0,0,10,10\nBEGIN\n  LTEXT \"x\", IDC_NOWHERE, 0, 0, 1, 1\nEND\n", "script.rc:3: unknown name IDC_NOWHERE"},
      {"#include \"missing.h\"\n", "script.rc:1: cannot find include file missing.h"},
      {"1 DLGINIT\nBEGIN\n  1000, 0x403, 9, 0, \"Sec\\000\"\n  0\nEND\n", "says 9 bytes"},
      {"STRINGTABLE\nBEGIN\n  7 \"a\"\n  7 \"b\"\nEND\n", "script.rc:4: string 7 defined twice"},
      {"#if 1\n", "#if without #endif"},
      {"1 ICON \"nothing.ico\"\n", "script.rc:1: cannot find resource file nothing.ico"},
      {"1 MENU\nBEGIN\n  POPUP \"a\"\n  BEGIN\n    MENUITEM \"b\", 5, SHINY\n  END\nEND\n", "script.rc:5: unknown menu option"},
      {"1 MENU\nBEGIN\n  MENUITEM 5\nEND\n", "script.rc:3: expected the text of the menu item"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(Compile(c.script, out, err), 1) << c.script;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Each case starts without an output file; remove does nothing if there is none.
    fs::remove(dir + "/out.cpp");
  }
}

}  // namespace
