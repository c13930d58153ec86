// Pickers, ShellExecute, text measuring and the process entry.
#include <mfc/mfc.h>
#include <mfc/testing.h>
#include <win32/shell_path.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;
namespace seams = selvane::mfc::testing;

// Exercises the file and folder pickers, ShellExecute, path shortening and process start-up
// without a desktop. For the pickers and ShellExecute a test switches on a seam, queues the user's
// answer, makes the Win32-style call and then takes the recorded calls to see what was asked for;
// with the seam off, the same functions run their headless path. The path test works inside a
// modal dialog through a hook, and the process entry is tested by running a separate program and
// reading its output. Each test gets its own temporary directory, removed at the end.
CWinApp& TestApp();

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/mfc-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    TestApp();
    seams::EnsureUi();
    seams::ResetSeams();
  }
  void TearDown() override {
    seams::ResetSeams();
    fs::remove_all(dir);
  }
  std::string dir;
};

// The framework's "|"-separated filter with every "|" made a NUL, as the file utility does.
std::string NulFilter(const std::string& framework) {
  // The length stays the same, so "A|*.a||" becomes A, NUL, *.a, NUL, NUL: the double NUL marks
  // the end of the list. Only a std::string can carry these inner NULs; a plain C string would
  // stop at the first.
  std::string f = framework;
  for (char& c : f)
    if (c == '|') c = '\0';
  return f;
}

TEST_F(ShellTest, OpenFileNameRecordsTheFilterAndReturnsTheScriptedChoice) {
  seams::EnableFileDialogSeam();
  // The answer is accepted, path and filter index; the 2 must replace the 1 that the caller puts
  // in nFilterIndex below.
  seams::PushFileDialogAnswer({true, "/srv/media/clip one.avi", 2});
  const std::string filter = NulFilter("All supported formats|*.avi;*.mpg|AVI files(*.avi)|*.avi||");
  char file[MAX_PATH] = "/srv/old.avi";
  OPENFILENAME ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrTitle = "Open File";
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_STREQ(file, "/srv/media/clip one.avi");
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  // "/srv/" is 5 characters and "media/" 6, so the file name starts at 11. The extension offset
  // points just past the dot.
  EXPECT_EQ(ofn.nFileOffset, 11);
  EXPECT_STREQ(file + ofn.nFileExtension, "avi");
  auto calls = seams::TakeFileDialogCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].save);
  EXPECT_EQ(calls[0].title, "Open File");
  std::vector<std::string> parts = {"All supported formats", "*.avi;*.mpg", "AVI files(*.avi)", "*.avi"};
  EXPECT_EQ(calls[0].filter, parts);
  // The buffer's old content is recorded as the starting file, although the same buffer has since
  // been overwritten with the choice.
  EXPECT_EQ(calls[0].initialFile, "/srv/old.avi");
  EXPECT_EQ(calls[0].flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST));

  // Cancel, and a name longer than the caller's buffer.
  EXPECT_FALSE(GetSaveFileName(&ofn));
  // No answer was queued, so the save picker is cancelled. A zero extended error is what tells a
  // cancel from a real failure, as both return FALSE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // 400 characters cannot fit in the MAX_PATH (260) bytes that nMaxFile promises.
  seams::PushFileDialogAnswer({true, std::string(400, 'x'), 1});
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // The earlier take emptied the list, so the first entry is now the save call.
  EXPECT_TRUE(seams::TakeFileDialogCalls()[0].save);
}

TEST_F(ShellTest, WithoutADisplayAndWithoutTheSeamAPickerIsCancelled) {
  char file[MAX_PATH] = "";
  OPENFILENAME ofn{};
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(GetOpenFileName(&ofn));
  BROWSEINFO bi{};
  bi.lpszTitle = "Please select a folder";
  EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The cancelled browser leaves its title on standard error, so a headless run shows which
  // question went unanswered.
  EXPECT_NE(err.find("Please select a folder"), std::string::npos);
}

int CALLBACK SelectStart(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
  // FALSE in wParam says that lParam holds an item id list and not a path string. data is the
  // lParam of the BROWSEINFO, passed through unchanged.
  if (msg == BFFM_INITIALIZED) SendMessage(hwnd, BFFM_SETSELECTION, FALSE, data);
  return 0;
}

TEST_F(ShellTest, TheFolderBrowserOpensAtTheCallbacksSelectionAndGivesAPath) {
  seams::EnableFolderBrowserSeam();
  const std::string chosen = dir + "/out";
  fs::create_directory(chosen);
  seams::PushFolderBrowserAnswer(true, chosen);

  // The start folder goes through the desktop folder's ParseDisplayName.
  IShellFolder* desktop = nullptr;
  ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
  // Widening byte by byte is enough here, as the temporary path is plain ASCII.
  std::u16string wide(dir.begin(), dir.end());
  LPITEMIDLIST start = nullptr;
  ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &start, nullptr), S_OK);
  std::u16string missing = u"/no/such/folder";
  LPITEMIDLIST none = nullptr;
  EXPECT_TRUE(FAILED(desktop->ParseDisplayName(nullptr, nullptr, missing.data(), nullptr, &none, nullptr)));
  EXPECT_EQ(none, nullptr);

  char name[MAX_PATH] = "";
  BROWSEINFO bi{};
  bi.lpszTitle = "Please select a folder";
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  bi.lpfn = SelectStart;
  // The list must stay alive until the last SHBrowseForFolder below, because bi is used again for
  // each of them; it is freed at the end.
  bi.lParam = reinterpret_cast<LPARAM>(start);
  bi.pszDisplayName = name;
  LPITEMIDLIST picked = SHBrowseForFolder(&bi);
  ASSERT_NE(picked, nullptr);
  char path[MAX_PATH];
  ASSERT_TRUE(SHGetPathFromIDList(picked, path));
  EXPECT_EQ(std::string(path), chosen);
  EXPECT_STREQ(name, "out");
  auto calls = seams::TakeFolderBrowserCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].title, "Please select a folder");
  // This can only match if the callback ran and its BFFM_SETSELECTION message was handled.
  EXPECT_EQ(calls[0].initialSelection, dir);
  IMalloc* shellMalloc = nullptr;
  ASSERT_EQ(SHGetMalloc(&shellMalloc), S_OK);
  // The caller owns the returned list and gives it back through the shell's allocator.
  shellMalloc->Free(picked);

  // A file is not a folder; cancel gives nothing.
  std::ofstream(dir + "/file.txt") << "x";
  seams::PushFolderBrowserAnswer(true, dir + "/file.txt");
  EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
  seams::PushFolderBrowserAnswer(false, "");
  EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
  // path still holds the earlier choice, so the empty string checked next shows that a failed call
  // clears the buffer.
  EXPECT_FALSE(SHGetPathFromIDList(nullptr, path));
  EXPECT_STREQ(path, "");
  shellMalloc->Free(start);
  shellMalloc->Release();
}

TEST_F(ShellTest, ShellExecuteHasScriptedResultsAndOpensNothingWithoutADesktop) {
  seams::EnableShellExecuteSeam();
  seams::PushShellExecuteResult(SE_ERR_NOASSOC);
  // ShellExecute returns its status disguised as a handle: values above 32 mean success, lower
  // ones are SE_ERR codes.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", "https://example.org/", nullptr, nullptr, SW_SHOW)),
            SE_ERR_NOASSOC);
  // With no result left in the queue the seam reports success.
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", "mailto:a@b.c", nullptr, nullptr, SW_SHOW)), 32);
  auto calls = seams::TakeShellExecuteCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].verb, "open");
  EXPECT_EQ(calls[0].file, "https://example.org/");
  EXPECT_EQ(calls[1].file, "mailto:a@b.c");
  // From here on the calls take the real path, whose outcome depends on the target.
  seams::EnableShellExecuteSeam(false);

  const std::string file = dir + "/readme.txt";
  // The file must exist, or the last two cases would end in SE_ERR_FNF before the verb or the
  // desktop matters.
  std::ofstream(file) << "x";
  struct Case {
    const char* verb;
    std::string target;
    INT_PTR expected;
  } cases[] = {
      {"open", dir + "/missing.txt", SE_ERR_FNF},
      {"open", "", SE_ERR_FNF},
      {"print", file, SE_ERR_NOASSOC},
      {"open", file, SE_ERR_NOASSOC},  // headless: no desktop to hand it to
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases)
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, c.verb, c.target.c_str(), nullptr, nullptr, SW_SHOW)),
              c.expected)
        << c.verb << " " << c.target;
  ::testing::internal::GetCapturedStderr();
}

TEST_F(ShellTest, PathCompactPathMeasuresWithTheWindowsFont) {
  CDialog dlg(100);
  // The hook runs while DoModal is active, which is when the dialog has a window, a font and a
  // device context to measure with.
  seams::SetModalHook([](CDialog& d) {
    CWnd* label = d.GetDlgItem(1013);
    ASSERT_NE(label, nullptr);
    CDC* dc = d.GetDC();
    ASSERT_NE(dc, nullptr);
    CFont* old = dc->SelectObject(d.GetFont());
    char path[MAX_PATH] = "/srv/a/very/long/folder/name/that/does/not/fit/clip_0001_0002.avi";
    const int full = dc->GetTextExtent(path, static_cast<int>(std::strlen(path))).cx;
    // If the path already fitted in 120 pixels, the shortening below would prove nothing.
    ASSERT_GT(full, 120);
    ASSERT_TRUE(PathCompactPath(dc->m_hDC, path, 120));
    EXPECT_LE(dc->GetTextExtent(path, static_cast<int>(std::strlen(path))).cx, 120);
    EXPECT_NE(std::strstr(path, "..."), nullptr) << path;
    // The old font goes back before the device context is released, so the dialog's font is no
    // longer selected in it.
    dc->SelectObject(old);
    d.ReleaseDC(dc);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The hook outlives this test unless it is cleared, and would then run in the next modal dialog.
  seams::SetModalHook(nullptr);
}

std::string RunProbe(const std::string& args, int& status, bool withDisplayVars) {
  // args goes to the shell as it stands, so callers do their own quoting. Standard error is merged
  // into the output, which is how the message box text can be found.
  std::string cmd = std::string(withDisplayVars ? "" : "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") +
                    "'" MFC_EXIT_PROBE "' " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 256> buf;
  while (p && fgets(buf.data(), buf.size(), p)) out += buf.data();
  int raw = p ? pclose(p) : -1;
  // pclose gives a wait status, not an exit code. A failed popen or a death by signal leaves -1.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

TEST_F(ShellTest, TheProcessEntryRunsInitInstanceOffscreenAndEndsWithTheJobsStatus) {
  int status = -1;
  // The shell strips the single quotes; the command line the program sees must have both paths in
  // double quotes and the switches bare.
  std::string out = RunProbe("-M '/srv/in put.avi' /D /srv/out/d", status, false);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("exe=mfc_exit_probe app=mfc_exit_probe cmd=[-M \"/srv/in put.avi\" /D \"/srv/out/d\"]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("module=" + fs::canonical(MFC_EXIT_PROBE).string() + "\n"), std::string::npos) << out;
  // No display: the question went to standard error and took its default button (No).
  EXPECT_NE(out.find("Probe question?"), std::string::npos) << out;
  // 7 is IDNO, the second button, which the program makes the default with MB_DEFBUTTON2.
  EXPECT_NE(out.find("answer=7"), std::string::npos) << out;
  out = RunProbe("fail", status, false);
  // The word "fail" in the command line makes the program choose status 3.
  EXPECT_EQ(status, 3) << out;
}

}  // namespace
