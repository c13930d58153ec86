/*
 * Keeps a list of begin and end times in a two-column grid and reads and writes it as a ranges
 * file. Row 0 holds the headings and m_nRowCount includes it, so each change of the grid's row
 * count has to change that member too. Times arrive from a parsed file, from the entry dialog or
 * from messages that set one end of the selected row. The media path noted at the last load or
 * save decides whether saving may reuse the open ranges file.
 */
#include "ranges_grid_editor.h"

#include "file_utility.h"
#include "range_entry_dialog.h"
#include "ranges_messages.h"

#include <win32/shell_path.h>

#include <fstream>
#include <iterator>
#include <strings.h>
#include <sys/stat.h>

namespace {

constexpr UINT kBeginAfterEndString = 12;  // "First value has to be less that End value."
constexpr UINT kTitleString = 101;         // "Ranges - [%s]"
constexpr UINT kNoFileTitleString = 123;   // "Ranges - [none]"
const char kRangesFilter[] = "Range files(*.rg)|*.rg|All files(*.*)|*.*||";

// Only a regular file counts; an empty path or a directory does not.
bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A dot counts only after the last slash: with ".rg", "/a/clip.mp4" becomes "/a/clip.rg", while
// "/a.b/clip" becomes "/a.b/clip.rg".
std::string ReplaceExtension(const std::string& path, const char* extension) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

}  // namespace

BEGIN_MESSAGE_MAP(CRangesGridEditor, CDialog)
  ON_MESSAGE(WM_RANGE_SET_BEGIN, OnSetBegin)
  ON_MESSAGE(WM_RANGE_SET_END, OnSetEnd)
  ON_FLEXGRID_DBLCLICK(IDC_RANGES_GRID, OnGridDoubleClick)
  ON_NOTIFY(TCN_SELCHANGE, IDC_RANGES_TABS, OnTabChange)
  ON_WM_CLOSE()
  ON_WM_SIZE()
#ifdef SELVANE_HAVE_TOOLBAR
  ON_NOTIFY(NM_CLICK, IDC_RANGES_GRID_TOOLBAR, OnToolbarClick)
#endif
END_MESSAGE_MAP()

void CRangesGridEditor::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_RANGES_GRID, m_grid);
  DDX_Control(dx, IDC_RANGES_TABS, m_tabs);
}

CRangesGridEditor::CRangesGridEditor(CWnd* parent) : CDialog(IDD_RANGES_GRID_EDITOR, parent) {
  // Both callbacks capture this dialog, so copies of them must not outlive it. They are tested
  // before each use and may be empty.
  m_seekPlayer = [this](double seconds) { m_controller.SeekToSeconds(seconds); };
  m_endPlayback = [this] { m_controller.Quit(); };
}

BOOL CRangesGridEditor::OnInitDialog() {
  CDialog::OnInitDialog();
  m_tabs.InsertItem(0, "Player");
  m_tabs.InsertItem(1, "Grid");
#ifdef SELVANE_HAVE_TOOLBAR
  // The player page takes the place and the id of the template's frame.
  if (!m_pPlayerPage) {
    RECT place{};
    if (const HWND frame = ::GetDlgItem(GetSafeHwnd(), IDC_RANGES_PLAYER_PAGE)) {
      ::GetWindowRect(frame, &place);
      ScreenToClient(&place);
      ::DestroyWindow(frame);
    }
    // Create runs the page's OnInitDialog, so the controller is set before it.
    m_playerWindow.m_pController = &m_controller;
    if (m_playerWindow.Create(IDD_PLAYER_WINDOW, this)) {
      m_playerWindow.SetDlgCtrlID(IDC_RANGES_PLAYER_PAGE);
      m_playerWindow.MoveWindow(&place);
      m_playerWindow.ShowWindow(SW_SHOW);
      m_pPlayerPage = &m_playerWindow;
      // Media set before this window existed is opened here, because SetMedia opens it only when
      // the player page already has a window.
      if (!m_mediaPath.empty()) m_playerWindow.OpenMedia(m_mediaPath);
    }
  }
#endif
  // Can still yield null when the dialog has no such control, which is why OnTabChange tests the
  // pointer.
  if (!m_pPlayerPage) m_pPlayerPage = GetDlgItem(IDC_RANGES_PLAYER_PAGE);
#ifdef SELVANE_HAVE_TOOLBAR
  if (m_toolBar.Create(WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | TBSTYLE_LIST, RECT{504, 403, 700, 433},
                       this, IDC_RANGES_GRID_TOOLBAR)) {
    static const struct {
      UINT command;
      const char* text;
    } kButtons[] = {{kGridOpen, "Open"},   {kGridSave, "Save"},     {kGridSaveAs, "Save as"}, {kGridAddRow, "Add"},
                    {kGridEditRow, "Edit"}, {kGridDeleteRow, "Delete"}, {kGridDeleteAll, "Clear"}};
    for (const auto& b : kButtons) {
      TBBUTTON button{};
      button.iBitmap = I_IMAGENONE;
      // This id comes back as dwItemSpec in the toolbar's click notification and goes straight to
      // OnToolCommand.
      button.idCommand = static_cast<int>(b.command);
      button.fsState = TBSTATE_ENABLED;
      button.fsStyle = TBSTYLE_BUTTON;
      button.iString = reinterpret_cast<INT_PTR>(b.text);
      m_toolBar.AddButtons(1, &button);
    }
    m_pKeptChild = &m_toolBar;
  }
#endif
  m_grid.SetCols(2);
  m_grid.SetRows(m_nRowCount);
  m_grid.SetTextMatrix(0, 0, "Begin");
  m_grid.SetTextMatrix(0, 1, "End");
  UpdateTitle();
  return TRUE;
}

void CRangesGridEditor::SetMedia(const std::string& path) {
  m_mediaPath = path;
#ifdef SELVANE_HAVE_TOOLBAR
  if (m_playerWindow.GetSafeHwnd()) m_playerWindow.OpenMedia(path);
#endif
}

// Skips the headings: a row count of 4 yields the three rows 1 to 3.
std::vector<tag_RangeRow> CRangesGridEditor::Rows() {
  std::vector<tag_RangeRow> rows;
  for (long r = 1; r < m_nRowCount; ++r)
    rows.push_back({m_grid.GetTextMatrix(r, 0).GetString(), m_grid.GetTextMatrix(r, 1).GetString()});
  return rows;
}

void CRangesGridEditor::BuildText() { m_rangesText = BuildRangesText(Rows()); }

// Ignores case. Two empty paths match as well, so ranges loaded without media belong to "no
// media".
bool CRangesGridEditor::RangesBelongToMedia() const {
  return ::strcasecmp(m_rangesMediaPath.c_str(), m_mediaPath.c_str()) == 0;
}

void CRangesGridEditor::UpdateTitle() {
  CString title;
  if (FileExists(m_rangesPath)) {
    RECT client{};
    GetClientRect(&client);
    std::vector<char> shortened(m_rangesPath.begin(), m_rangesPath.end());
    // PathCompactPath shortens the text in place, so it works on a copy with spare zero bytes that
    // also end the string. The width is the client width less 50 pixels, held at 0 for a very
    // narrow window.
    shortened.resize(m_rangesPath.size() + MAX_PATH, '\0');
    const HDC dc = ::GetDC(GetSafeHwnd());
    ::PathCompactPath(dc, shortened.data(), static_cast<UINT>(std::max<LONG>(0, client.right - 50)));
    ::ReleaseDC(GetSafeHwnd(), dc);
    title.Format(kTitleString, shortened.data());
  } else {
    title.LoadString(kNoFileTitleString);
  }
  SetWindowText(title);
}

void CRangesGridEditor::OpenRangesFile(std::string path) {
  if (path.empty()) {
    CFileUtility files;
    if (!files.PromptOpenFile(path, kRangesFilter) || path.empty()) return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return;  // nothing to read: the open ranges stay
  m_rangesText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Cuts the grid back to its headings so that no old row survives; it then grows by one row per
  // range, and three ranges end with a count of 4.
  m_nRowCount = 1;
  m_grid.SetRows(m_nRowCount);
  for (const tag_RangeRow& row : ParseRangesText(m_rangesText)) {
    ++m_nRowCount;
    m_grid.SetRows(m_nRowCount);
    m_grid.SetTextMatrix(m_nRowCount - 1, 0, row.begin.c_str());
    m_grid.SetTextMatrix(m_nRowCount - 1, 1, row.end.c_str());
  }
  m_bModified = FALSE;
  m_rangesPath = path;
  // Ties the loaded ranges to the media open now, which a later save compares against.
  m_rangesMediaPath = m_mediaPath;
  UpdateTitle();
}

bool CRangesGridEditor::WriteRanges(const std::string& path) {
  BuildText();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << m_rangesText;
  // Closing flushes the buffer, so the stream state returned afterwards also covers errors that
  // show up only then.
  out.close();
  return static_cast<bool>(out);
}

void CRangesGridEditor::SaveRangesFile(BOOL saveAs) {
  // The open ranges file is reused or offered only if it still exists and belongs to the current
  // media. Otherwise the target is derived from the media: "/v/clip.mp4" gives "/v/clip.rg".
  const bool belongs = RangesBelongToMedia();
  const bool exists = FileExists(m_rangesPath);
  std::string path;
  if (!saveAs && belongs && exists) {
    path = m_rangesPath;
  } else if (exists && belongs) {
    // The prompt starts from the present path and puts the chosen one into the same variable.
    path = m_rangesPath;
    CFileUtility files;
    if (!files.PromptSaveFile(path, kRangesFilter) || path.empty()) return;
  } else {
    // Ranges of no media have nowhere to go beside it.
    if (m_mediaPath.empty()) return;
    path = ReplaceExtension(m_mediaPath, ".rg");
  }
  if (!WriteRanges(path)) return;  // a failed write leaves the ranges marked as changed
  m_rangesPath = path;
  m_bModified = FALSE;
  m_rangesMediaPath = m_mediaPath;
  UpdateTitle();
}

void CRangesGridEditor::EditRow() {
  const long row = m_grid.GetRowSel();
  // Rejects the heading row and a selection outside the counted rows.
  if (row < 1 || row >= m_nRowCount) return;
  CRangeEntryDialog entry(this);
  entry.m_beginText = m_grid.GetTextMatrix(row, 0);
  entry.m_endText = m_grid.GetTextMatrix(row, 1);
  if (entry.DoModal() != IDOK) return;
  m_grid.SetTextMatrix(row, 0, entry.m_beginText.GetString());
  m_grid.SetTextMatrix(row, 1, entry.m_endText.GetString());
  m_bModified = TRUE;
}

void CRangesGridEditor::AddRow() {
  ++m_nRowCount;
  m_grid.SetRows(m_nRowCount);
  // SetText writes to the current cell, so row and column are set first. Selecting the new row
  // also makes it the target of the next begin or end message. Its end stays empty, which
  // OnSetBegin takes as no limit.
  m_grid.SetRow(m_nRowCount - 1);
  m_grid.SetRowSel(m_nRowCount - 1);
  m_grid.SetCol(0);
  m_grid.SetText(FormatTime(0, TRUE).c_str());
  m_grid.SetTextMatrix(m_nRowCount - 1, 1, "");
}

void CRangesGridEditor::DeleteRow(long row) {
  if (row < 1 || row >= m_nRowCount) return;
  // A count of 2 means the headings and one last range; that range goes by shrinking the grid to
  // one row instead of removing an item.
  if (m_nRowCount == 2) {
    m_grid.SetCols(2);
    m_grid.SetRows(1);
  } else {
    m_grid.RemoveItem(row);
  }
  --m_nRowCount;
  m_bModified = TRUE;
}

// The rows below move up after each removal, so deleting row 1 repeatedly reaches them all, and
// the headings remain.
void CRangesGridEditor::DeleteAll() {
  while (m_nRowCount > 1) DeleteRow(1);
}

void CRangesGridEditor::OnToolCommand(UINT command) {
  switch (command) {
    case kGridEditRow: EditRow(); break;
    case kGridAddRow: AddRow(); break;
    case kGridDeleteRow: DeleteRow(m_grid.GetRowSel()); break;
    case kGridSave: SaveRangesFile(FALSE); break;
    case kGridOpen: OpenRangesFile(""); break;
    case kGridDeleteAll: DeleteAll(); break;
    case kGridSaveAs: SaveRangesFile(TRUE); break;
    default: break;
  }
}

#ifdef SELVANE_HAVE_TOOLBAR
void CRangesGridEditor::OnToolbarClick(NMHDR* header, LRESULT* result) {
  OnToolCommand(static_cast<UINT>(reinterpret_cast<NMMOUSE*>(header)->dwItemSpec));
  *result = 0;
}
#endif

LRESULT CRangesGridEditor::OnSetEnd(WPARAM wParam, LPARAM) {
  // wParam counts hundredths of a second: 1250 means 12.5 seconds.
  const double t = static_cast<double>(wParam) * 0.01;
  const long row = m_grid.GetRowSel();
  if (row < 1 || row >= m_nRowCount) return 0;
  const CString begin = m_grid.GetTextMatrix(row, 0);
  // An empty begin sets no limit, and an end equal to the begin is accepted. A refused time leaves
  // the row unchanged.
  if (!begin.IsEmpty() && ParseTimeString(begin.GetString()) > t) {
    AfxMessageBox(kBeginAfterEndString, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  m_grid.SetTextMatrix(row, 1, FormatTime(t, TRUE).c_str());
  m_bModified = TRUE;
  return 0;
}

// Mirrors OnSetEnd: the new begin is checked against the row's end, unless that is still empty.
LRESULT CRangesGridEditor::OnSetBegin(WPARAM wParam, LPARAM) {
  const double t = static_cast<double>(wParam) * 0.01;
  const long row = m_grid.GetRowSel();
  if (row < 1 || row >= m_nRowCount) return 0;
  const CString end = m_grid.GetTextMatrix(row, 1);
  if (!end.IsEmpty() && ParseTimeString(end.GetString()) < t) {
    AfxMessageBox(kBeginAfterEndString, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  m_grid.SetTextMatrix(row, 0, FormatTime(t, TRUE).c_str());
  m_bModified = TRUE;
  return 0;
}

void CRangesGridEditor::OnGridDoubleClick() {
  // A double click seeks to the time in the chosen cell, but only while the Player tab is
  // selected.
  if (m_nSelectedTab != 0 || !m_seekPlayer) return;
  const CString text = m_grid.GetTextMatrix(m_grid.GetRowSel(), m_grid.GetColSel());
  m_seekPlayer(ParseTimeString(text.GetString()));
}

void CRangesGridEditor::OnTabChange(NMHDR*, LRESULT* result) {
  const int tab = m_tabs.GetCurSel();
  if (tab == 0 || tab == 1) {
    m_nSelectedTab = tab;
    // Only the player page is shown or hidden; the grid is not touched here.
    if (m_pPlayerPage) m_pPlayerPage->ShowWindow(tab == 0 ? SW_SHOW : SW_HIDE);
  }
  *result = 0;
}

void CRangesGridEditor::OnClose() {
  // Playback ends before the base class closes the dialog, while the player page's window still
  // exists to take messages.
  if (m_endPlayback) m_endPlayback();
  CDialog::OnClose();
}

void CRangesGridEditor::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  // WM_SIZE can arrive before OnInitDialog has created the toolbar, hence both tests. The toolbar
  // keeps the place it was created with, 504 to 700 across and 403 to 433 down, whatever the new
  // size.
  if (m_pKeptChild && m_pKeptChild->GetSafeHwnd()) m_pKeptChild->MoveWindow(504, 403, 196, 30);
}
