// What the option dialog tests share: a UI with seams, a modal run driven
// from the modal hook, and control reads by id.
#pragma once

#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace option_tests {

namespace seams = selvane::mfc::testing;

inline std::string Text(HWND window) {
  char buffer[1024] = {0};
  ::GetWindowText(window, buffer, sizeof buffer);
  return buffer;
}
inline std::string Text(HWND dialog, int id) { return Text(::GetDlgItem(dialog, id)); }
inline HWND Item(HWND dialog, int id) { return ::GetDlgItem(dialog, id); }
inline bool Checked(HWND dialog, int id) { return ::SendMessage(Item(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
inline bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(Item(dialog, id)) != FALSE; }
inline void Type(HWND dialog, int id, const char* text) {
  ::SetWindowText(Item(dialog, id), "");
  seams::TypeText(Item(dialog, id), text);
}
inline std::vector<std::string> ComboItems(HWND combo) {
  std::vector<std::string> items;
  const int count = int(::SendMessage(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char buffer[256] = {0};
    ::SendMessage(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
    items.emplace_back(buffer);
  }
  return items;
}

// Saves what the dialog shows, for a person to look at.
inline void SaveImage(HWND window, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(SELVANE_TEST_OUTPUT_DIR);
  std::filesystem::create_directories(dir);
  seams::SaveWindowImage(window, (dir / (name + ".png")).string().c_str());
}

// A folder of the test's own, removed afterwards.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "selvane-options-XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
  std::string m_path;
};

// "ffmpeg -nostdin -v error -y <arguments> <output>"; true when the file was made.
inline bool MakeMedia(const std::string& arguments, const std::string& output) {
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + output + "'";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(output);
}

// A 320 x 240 picture of one colour (0x2040C0), stored without loss.
inline std::string MakeBlueClip(const TempDir& dir, const char* size = "320x240") {
  const std::string file = dir.File(std::string("blue_") + size + ".avi");
  MakeMedia(std::string("-f lavfi -i color=c=0x2040C0:s=") + size + ":r=25:d=1 -c:v rawvideo -pix_fmt bgr24", file);
  return file;
}

class OptionDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
  }
  void TearDown() override {
    seams::SetModalHook(nullptr);
    seams::ResetSeams();
  }
  // Runs the dialog modally; the hook drives it once it shows and must end it.
  INT_PTR Run(CDialog& dialog, std::function<void(HWND)> hook) {
    seams::SetModalHook([&dialog, hook](CDialog& shown) {
      if (&shown == &dialog && hook) hook(shown.m_hWnd);
    });
    const INT_PTR result = dialog.DoModal();
    seams::SetModalHook(nullptr);
    return result;
  }
  static void Ok(HWND dialog) { seams::Click(Item(dialog, IDOK)); }
  static void Cancel(HWND dialog) { seams::Click(Item(dialog, IDCANCEL)); }
};

}  // namespace option_tests
