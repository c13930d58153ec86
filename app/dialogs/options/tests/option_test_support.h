// What the option dialog tests share: a UI with seams, a modal run driven
// from the modal hook, and control reads by id.
#pragma once

#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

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
