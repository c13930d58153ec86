// The ranges grid editor, headless: .rg files opened and saved through the
// pickers, rows set from the player, deleted and edited.
#include "range_entry_dialog.h"
#include "ranges_grid_editor.h"
#include "ranges_messages.h"

#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace seams = selvane::mfc::testing;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps carriage returns visible, which the tests of the line endings depend on. A
// file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream closes on return, so the text is on disk before the
// editor opens the file.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string Caption(HWND window) {
  char buffer[512] = {0};
  ::GetWindowText(window, buffer, sizeof buffer);
  return buffer;
}

class RangesGridEditorTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
    seams::EnableFileDialogSeam();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal. Each test gets a directory of its own.
    char pattern[] = "/tmp/selvane-rg-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    ASSERT_TRUE(editor.Create(IDD_RANGES_GRID_EDITOR));
    // No such media file is written. The path is set on the member directly, and the tests use it
    // for the place and name of the ranges file.
    editor.m_mediaPath = (dir / "clip.avi").string();
    editor.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    editor.DestroyWindow();
    seams::ResetSeams();
    fs::remove_all(dir);
  }
  // Row 0 is the header, so ranges start at row 1. Column 0 is the begin and column 1 the end.
  std::string Cell(long row, long col) { return editor.m_grid.GetTextMatrix(row, col).GetString(); }
  // Moves the current row and the far end of the selection together, so that exactly one row is
  // selected.
  void SelectRow(long row) {
    editor.m_grid.SetRow(row);
    editor.m_grid.SetRowSel(row);
  }

  fs::path dir;
  CRangesGridEditor editor;
};

}  // namespace

TEST_F(RangesGridEditorTest, OpensAFileIntoRowsAndSavesItBackWithLfOnly) {
  const fs::path file = dir / "marks.rg";
  // The sample mixes a full range, a blank line and a begin without an end, all with CR LF
  // endings. Two rows come out of it.
  WriteAll(file, "00:00:01.000-00:00:02.500\r\n\r\n00:00:05.000\r\n");
  // The answer has to be queued before the command runs, because the picker is opened and answered
  // within the call.
  seams::PushFileDialogAnswer({true, file.string(), 1});
  editor.OnToolCommand(kGridOpen);
  const auto calls = seams::TakeFileDialogCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].save);
  // Guards the access to index 1, where the pattern follows its label.
  ASSERT_GE(calls[0].filter.size(), 2u);
  EXPECT_EQ(calls[0].filter[1], "*.rg");
  // The count includes the header: two ranges and one header row make 3.
  ASSERT_EQ(editor.m_nRowCount, 3);
  EXPECT_EQ(editor.m_grid.GetRows(), 3);
  EXPECT_EQ(Cell(1, 0), "00:00:01.000");
  EXPECT_EQ(Cell(1, 1), "00:00:02.500");
  EXPECT_EQ(Cell(2, 0), "00:00:05.000");
  EXPECT_EQ(Cell(2, 1), "");
  EXPECT_FALSE(editor.m_bModified);
  EXPECT_EQ(Caption(editor.GetSafeHwnd()).rfind("Ranges - [", 0), 0u);
  EXPECT_NE(Caption(editor.GetSafeHwnd()), "Ranges - [none]");
  fs::create_directories(SELVANE_TEST_OUTPUT_DIR);
  seams::SaveWindowImage(editor.GetSafeHwnd(), SELVANE_TEST_OUTPUT_DIR "/ranges_grid_editor.png");

  // The ranges belong to this media and the file exists: saved there without asking.
  editor.OnToolCommand(kGridSave);
  // The calls of the open were taken above, so an empty list here means that the save itself asked
  // nothing.
  EXPECT_TRUE(seams::TakeFileDialogCalls().empty());
  // The blank line is gone, a row without an end is written without a hyphen, and no line break
  // follows the last row.
  EXPECT_EQ(ReadAll(file), "00:00:01.000-00:00:02.500\n00:00:05.000");

  // Save as asks for the place.
  const fs::path other = dir / "other.rg";
  seams::PushFileDialogAnswer({true, other.string(), 1});
  editor.OnToolCommand(kGridSaveAs);
  EXPECT_EQ(seams::TakeFileDialogCalls().size(), 1u);
  EXPECT_EQ(ReadAll(other), ReadAll(file));
  EXPECT_EQ(editor.m_rangesPath, other.string());
}

TEST_F(RangesGridEditorTest, RangesOfNoFileGoBesideTheMediaWithoutAsking) {
  editor.OnToolCommand(kGridAddRow);
  EXPECT_EQ(Cell(1, 0), "00:00:00.000");
  editor.OnToolCommand(kGridSave);
  EXPECT_TRUE(seams::TakeFileDialogCalls().empty());
  // The new row has a begin but no end, so its line is the begin alone. The name comes from
  // clip.avi with the extension exchanged.
  EXPECT_EQ(ReadAll(dir / "clip.rg"), "00:00:00.000");
  EXPECT_EQ(editor.m_rangesPath, (dir / "clip.rg").string());
  // Another media: its ranges are not this file's, so again beside the media.
  editor.m_mediaPath = (dir / "second.mpg").string();
  editor.OnToolCommand(kGridSave);
  // m_rangesPath still named clip.rg when the media changed, so this file shows that the save
  // looks at the media too and not just at a known path.
  EXPECT_TRUE(fs::exists(dir / "second.rg"));
}

TEST_F(RangesGridEditorTest, PlayerPositionsSetBeginAndEndUnlessTheyCross) {
  // The parameter counts hundredths of a second, so 150 would be 1.5 seconds.
  editor.SendMessage(WM_RANGE_SET_BEGIN, 150, 0);  // no row selected: nothing
  EXPECT_FALSE(editor.m_bModified);
  editor.OnToolCommand(kGridAddRow);
  SelectRow(1);
  struct Case {
    UINT message;
    WPARAM hundredths;
    const char* begin;
    const char* end;
    bool refused;
  };
  // All cases act on the same row, each on the result of the one before. After the end is set to
  // 250 (2.5 s), a begin of 300 is refused and leaves both cells unchanged; 6000 is one full
  // minute.
  const Case cases[] = {
      {WM_RANGE_SET_END, 250, "00:00:00.000", "00:00:02.500", false},
      {WM_RANGE_SET_BEGIN, 300, "00:00:00.000", "00:00:02.500", true},  // after the end
      {WM_RANGE_SET_BEGIN, 250, "00:00:02.500", "00:00:02.500", false},  // equal is fine
      {WM_RANGE_SET_END, 100, "00:00:02.500", "00:00:02.500", true},     // before the begin
      {WM_RANGE_SET_END, 6000, "00:00:02.500", "00:01:00.000", false},
  };
  for (const Case& c : cases) {
    editor.SendMessage(c.message, c.hundredths, 0);
    EXPECT_EQ(Cell(1, 0), c.begin);
    EXPECT_EQ(Cell(1, 1), c.end);
    const auto boxes = seams::TakeMessageBoxCalls();
    // Taking the boxes on each pass empties the record, so a refusal is counted for its own case
    // only.
    ASSERT_EQ(boxes.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(boxes[0].text, "First value has to be less that End value.");
    }
  }
  EXPECT_TRUE(editor.m_bModified);
}

TEST_F(RangesGridEditorTest, DeletingRowsKeepsTheHeader) {
  for (int i = 0; i < 3; ++i) editor.OnToolCommand(kGridAddRow);
  // Marks the second row, so that its text turning up in row 1 proves which row was deleted.
  editor.m_grid.SetTextMatrix(2, 0, "00:00:02.000");
  SelectRow(1);
  editor.OnToolCommand(kGridDeleteRow);
  // Three added rows and the header make 4, less the deleted one.
  EXPECT_EQ(editor.m_nRowCount, 3);
  EXPECT_EQ(Cell(1, 0), "00:00:02.000");
  editor.OnToolCommand(kGridDeleteAll);
  EXPECT_EQ(editor.m_nRowCount, 1);
  EXPECT_EQ(editor.m_grid.GetRows(), 1);
  EXPECT_EQ(editor.m_grid.GetCols(), 2);
  EXPECT_EQ(Cell(0, 0), "Begin");
  editor.OnToolCommand(kGridDeleteRow);  // nothing left to delete
  EXPECT_EQ(editor.m_nRowCount, 1);
}

TEST_F(RangesGridEditorTest, EditingARowTakesTheEntryDialogsTexts) {
  editor.OnToolCommand(kGridAddRow);
  SelectRow(1);
  // Only the seconds of the end are changed. The row had no end, so its other end fields count as
  // zero and the result is 00:00:07.000.
  seams::SetModalHook([](CDialog& d) {
    const HWND w = d.GetSafeHwnd();
    ::SetDlgItemText(w, IDC_END_SECONDS, "7");
    seams::Click(::GetDlgItem(w, IDOK));
  });
  editor.OnToolCommand(kGridEditRow);
  seams::SetModalHook(nullptr);
  // The begin was not edited but is still rewritten by the dialog, with two digits of milliseconds
  // instead of three.
  EXPECT_EQ(Cell(1, 0), "00:00:00.00");
  EXPECT_EQ(Cell(1, 1), "00:00:07.000");
  EXPECT_TRUE(editor.m_bModified);
}

TEST_F(RangesGridEditorTest, ADoubleClickSeeksThePlayerOnlyOnTheFirstTab) {
  editor.OnToolCommand(kGridAddRow);
  editor.m_grid.SetTextMatrix(1, 0, "00:01:02.500");
  SelectRow(1);
  std::vector<double> seeks;
  // Replaces the seek callback with a recorder, so the test sees the seconds asked for without any
  // media being open.
  editor.m_seekPlayer = [&](double s) { seeks.push_back(s); };
  const RECT cell = editor.m_grid.CellRect(1, 0);
  const LPARAM at = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  editor.m_grid.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  ASSERT_EQ(seeks.size(), 1u);
  // 00:01:02.500 is 60 + 2.5 seconds.
  EXPECT_DOUBLE_EQ(seeks[0], 62.5);
  seams::PickItem(::GetDlgItem(editor.GetSafeHwnd(), IDC_RANGES_TABS), 1);
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(editor.GetSafeHwnd(), IDC_RANGES_PLAYER_PAGE)));
  editor.m_grid.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  // The same double click on the second tab adds no seek, so the count stays at the one made
  // before.
  EXPECT_EQ(seeks.size(), 1u);
}

#ifdef SELVANE_HAVE_TOOLBAR
TEST_F(RangesGridEditorTest, ToolbarButtonsRunTheirCommands) {
  RECT add{}, del{};
  ASSERT_TRUE(editor.m_toolBar.GetRect(kGridAddRow, &add));
  ASSERT_TRUE(editor.m_toolBar.GetRect(kGridDeleteRow, &del));
  const HWND bar = editor.m_toolBar.GetSafeHwnd();
  for (int i = 0; i < 2; ++i) {
    seams::MouseDown(bar, (add.left + add.right) / 2, (add.top + add.bottom) / 2);
    seams::MouseUp(bar, (add.left + add.right) / 2, (add.top + add.bottom) / 2);
  }
  EXPECT_EQ(editor.m_nRowCount, 3);
  EXPECT_EQ(editor.m_grid.GetRowSel(), 2);  // the new row is selected
  // Delete acts on the selected row, which is the row added last, and leaves the header and one
  // range.
  seams::MouseDown(bar, (del.left + del.right) / 2, (del.top + del.bottom) / 2);
  seams::MouseUp(bar, (del.left + del.right) / 2, (del.top + del.bottom) / 2);
  EXPECT_EQ(editor.m_nRowCount, 2);
  // The editor keeps its toolbar at its place when it is sized.
  editor.MoveWindow(0, 0, 800, 500);
  RECT placed{};
  editor.m_toolBar.GetWindowRect(&placed);
  editor.ScreenToClient(&placed);
  // Client coordinates of the editor, while MoveWindow above sets its outer size. The bar spans
  // 504 to 700 across and 403 to 433 down.
  EXPECT_EQ(placed.left, 504);
  EXPECT_EQ(placed.top, 403);
  EXPECT_EQ(placed.right - placed.left, 196);
  EXPECT_EQ(placed.bottom - placed.top, 30);
}
#endif
