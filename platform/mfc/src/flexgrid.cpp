/*
 * Keeps a table of text cells in memory, paints it with plain drawing calls and answers property
 * requests by dispatch id. The public getters and setters pack their arguments under a type string
 * and go through InvokeHelper, which checks ranges, changes the state and asks for a repaint.
 * Resize keeps the cell table, the fixed counts and the current and selected positions consistent,
 * so row or column count changes should go through it. Mouse clicks write the same position fields
 * directly, and OnPaint reads them to pick the highlighted row.
 */
#include <mfc/flexgrid.h>

#include <algorithm>
#include <cstdarg>

BEGIN_MESSAGE_MAP(CMSFlexGrid, CWnd)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CMSFlexGrid::CMSFlexGrid() { Resize(m_rows, m_cols); }
CMSFlexGrid::~CMSFlexGrid() = default;

// Cells inside the new size keep their text and added ones start empty; negative counts become 0.
// The positions are pulled in last, against the new counts: current row 9 in a grid cut to 5 rows
// becomes 4. In an empty grid they rest at 0, which names no cell, so cell access has to test the
// range itself.
void CMSFlexGrid::Resize(long rows, long cols) {
  m_rows = std::max(0L, rows);
  m_cols = std::max(0L, cols);
  m_cells.resize(static_cast<size_t>(m_rows));
  for (auto& row : m_cells) row.resize(static_cast<size_t>(m_cols));
  m_fixedRows = std::min(m_fixedRows, m_rows);
  m_fixedCols = std::min(m_fixedCols, m_cols);
  m_row = std::min(m_row, std::max(0L, m_rows - 1));
  m_rowSel = std::min(m_rowSel, std::max(0L, m_rows - 1));
  m_col = std::min(m_col, std::max(0L, m_cols - 1));
  m_colSel = std::min(m_colSel, std::max(0L, m_cols - 1));
}

void CMSFlexGrid::InvokeHelper(DISPID id, WORD flags, unsigned short vtRet, void* pvRet, const char* pbParamInfo,
                               ...) {
  // Collect the arguments the description names.
  std::vector<long> numbers;
  std::vector<std::string> texts;
  va_list args;
  va_start(args, pbParamInfo);
  // Each character of the description is one type code. Codes other than these two take nothing
  // from the argument list, so a description must hold just these, in the order of the arguments.
  for (const char* p = pbParamInfo ? pbParamInfo : ""; *p; ++p) {
    if (*p == VT_I4) {
      // The argument must really be passed as long; an int would be read with the wrong type.
      numbers.push_back(va_arg(args, long));
    } else if (*p == VT_BSTR) {
      const char* text = va_arg(args, const char*);
      texts.emplace_back(text ? text : "");
    }
  }
  va_end(args);

  const bool get = (flags & DISPATCH_PROPERTYGET) != 0;
  const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
  // A result is stored when the caller's type and pointer both fit. Otherwise the caller's
  // variable keeps its starting value, which is why the getters begin with 0 or an empty string.
  auto giveLong = [&](long value) {
    if (vtRet == VT_I4 && pvRet) *static_cast<long*>(pvRet) = value;
  };
  auto giveText = [&](const std::string& value) {
    if (vtRet == VT_BSTR && pvRet) *static_cast<CString*>(pvRet) = value.c_str();
  };
  auto cellOk = [&](long row, long col) { return row >= 0 && row < m_rows && col >= 0 && col < m_cols; };
  // A property put carries its new value as the last number. The fallback turns a put without
  // arguments into a no-op, or into -1, which the range tests below refuse.
  auto lastNumber = [&](long fallback) { return numbers.empty() ? fallback : numbers.back(); };

  switch (id) {
    case kDispRows:
      if (put) Resize(lastNumber(m_rows), m_cols);
      if (get) giveLong(m_rows);
      break;
    case kDispCols:
      if (put) Resize(m_rows, lastNumber(m_cols));
      if (get) giveLong(m_cols);
      break;
    case kDispFixedRows:
      if (put) m_fixedRows = std::clamp(lastNumber(m_fixedRows), 0L, m_rows);
      if (get) giveLong(m_fixedRows);
      break;
    case kDispFixedCols:
      if (put) m_fixedCols = std::clamp(lastNumber(m_fixedCols), 0L, m_cols);
      if (get) giveLong(m_fixedCols);
      break;
    case kDispRow:
      // A position outside the grid is ignored, not clamped. Setting the row also collapses the
      // selection onto it, so SetRowSel has to come after SetRow.
      if (put && lastNumber(-1) >= 0 && lastNumber(-1) < m_rows) m_row = m_rowSel = lastNumber(-1);
      if (get) giveLong(m_row);
      break;
    case kDispCol:
      if (put && lastNumber(-1) >= 0 && lastNumber(-1) < m_cols) m_col = m_colSel = lastNumber(-1);
      if (get) giveLong(m_col);
      break;
    case kDispRowSel:
      if (put && lastNumber(-1) >= 0 && lastNumber(-1) < m_rows) m_rowSel = lastNumber(-1);
      if (get) giveLong(m_rowSel);
      break;
    case kDispColSel:
      if (put && lastNumber(-1) >= 0 && lastNumber(-1) < m_cols) m_colSel = lastNumber(-1);
      if (get) giveLong(m_colSel);
      break;
    case kDispText:
      if (put && cellOk(m_row, m_col) && !texts.empty()) m_cells[m_row][m_col] = texts.back();
      if (get && cellOk(m_row, m_col)) giveText(m_cells[m_row][m_col]);
      break;
    case kDispTextMatrix:
      // The first two numbers are row and column; the text, for a put, follows them.
      if (numbers.size() >= 2 && cellOk(numbers[0], numbers[1])) {
        if (put && !texts.empty()) m_cells[numbers[0]][numbers[1]] = texts.back();
        if (get) giveText(m_cells[numbers[0]][numbers[1]]);
      }
      break;
    case kDispRemoveItem:
      // The grid keeps its fixed rows and at least one row beside them.
      if (!numbers.empty() && numbers[0] >= m_fixedRows && numbers[0] < m_rows && m_rows > m_fixedRows + 1) {
        m_cells.erase(m_cells.begin() + numbers[0]);
        --m_rows;
        // The table already has the right height here; the call is for pulling the fixed count and
        // the positions back into range.
        Resize(m_rows, m_cols);
      }
      break;
    default:
      break;
  }
  // A put repaints even when its value was refused; reads do not.
  if (put || id == kDispRemoveItem)
    if (GetSafeHwnd()) Invalidate(FALSE);
}

long CMSFlexGrid::GetRows() {
  long v = 0;
  InvokeHelper(kDispRows, DISPATCH_PROPERTYGET, VT_I4, &v, VTS_NONE);
  return v;
}
void CMSFlexGrid::SetRows(long rows) { InvokeHelper(kDispRows, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I4, rows); }
long CMSFlexGrid::GetCols() {
  long v = 0;
  InvokeHelper(kDispCols, DISPATCH_PROPERTYGET, VT_I4, &v, VTS_NONE);
  return v;
}
void CMSFlexGrid::SetCols(long cols) { InvokeHelper(kDispCols, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I4, cols); }
long CMSFlexGrid::GetFixedRows() {
  long v = 0;
  InvokeHelper(kDispFixedRows, DISPATCH_PROPERTYGET, VT_I4, &v, VTS_NONE);
  return v;
}
void CMSFlexGrid::SetFixedRows(long rows) {
  InvokeHelper(kDispFixedRows, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I4, rows);
}
long CMSFlexGrid::GetRow() {
  long v = 0;
  InvokeHelper(kDispRow, DISPATCH_PROPERTYGET, VT_I4, &v, VTS_NONE);
  return v;
}
void CMSFlexGrid::SetRow(long row) { InvokeHelper(kDispRow, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I4, row); }
long CMSFlexGrid::GetCol() {
  long v = 0;
  InvokeHelper(kDispCol, DISPATCH_PROPERTYGET, VT_I4, &v, VTS_NONE);
  return v;
}
void CMSFlexGrid::SetCol(long col) { InvokeHelper(kDispCol, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I4, col); }
long CMSFlexGrid::GetRowSel() {
  long v = 0;
  InvokeHelper(kDispRowSel, DISPATCH_PROPERTYGET, VT_I4, &v, VTS_NONE);
  return v;
}
void CMSFlexGrid::SetRowSel(long row) {
  InvokeHelper(kDispRowSel, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I4, row);
}
long CMSFlexGrid::GetColSel() {
  long v = 0;
  InvokeHelper(kDispColSel, DISPATCH_PROPERTYGET, VT_I4, &v, VTS_NONE);
  return v;
}
void CMSFlexGrid::SetColSel(long col) {
  InvokeHelper(kDispColSel, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I4, col);
}
CString CMSFlexGrid::GetText() {
  CString v;
  InvokeHelper(kDispText, DISPATCH_PROPERTYGET, VT_BSTR, &v, VTS_NONE);
  return v;
}
void CMSFlexGrid::SetText(LPCSTR text) {
  InvokeHelper(kDispText, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_BSTR, text);
}
CString CMSFlexGrid::GetTextMatrix(long row, long col) {
  CString v;
  InvokeHelper(kDispTextMatrix, DISPATCH_PROPERTYGET, VT_BSTR, &v, VTS_I4 VTS_I4, row, col);
  return v;
}
void CMSFlexGrid::SetTextMatrix(long row, long col, LPCSTR text) {
  InvokeHelper(kDispTextMatrix, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, VTS_I4 VTS_I4 VTS_BSTR, row, col, text);
}
void CMSFlexGrid::RemoveItem(long index) {
  InvokeHelper(kDispRemoveItem, DISPATCH_METHOD, VT_EMPTY, nullptr, VTS_I4, index);
}

// The columns share the client width equally, rounded down: 200 pixels over 3 columns gives 66 and
// leaves 2 pixels at the right. The result is at least 1, also without a window or columns,
// because HitCell divides by it.
int CMSFlexGrid::ColumnWidth() const {
  RECT client{};
  if (GetSafeHwnd()) GetClientRect(&client);
  const int width = client.right - client.left;
  return m_cols > 0 ? std::max(1, width / static_cast<int>(m_cols)) : 1;
}

RECT CMSFlexGrid::CellRect(long row, long col) const {
  const int w = ColumnWidth();
  return RECT{static_cast<LONG>(col * w), static_cast<LONG>(row * kRowHeight), static_cast<LONG>((col + 1) * w),
              static_cast<LONG>((row + 1) * kRowHeight)};
}

// Negative points are refused first, since integer division rounds toward zero and would put -1 in
// row or column 0. Both outputs may be written even when the result is false.
bool CMSFlexGrid::HitCell(POINT point, long& row, long& col) const {
  if (point.x < 0 || point.y < 0) return false;
  row = point.y / kRowHeight;
  col = point.x / ColumnWidth();
  return row < m_rows && col < m_cols;
}

// Reports the background as erased, because OnPaint fills the whole client area itself and a
// separate erase would flicker.
BOOL CMSFlexGrid::OnEraseBkgnd(CDC*) { return TRUE; }

void CMSFlexGrid::OnPaint() {
  CPaintDC dc(this);
  RECT client{};
  GetClientRect(&client);
  dc.FillSolidRect(&client, RGB(255, 255, 255));
  // Transparent text leaves the cell's face colour visible behind the letters.
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  for (long r = 0; r < m_rows; ++r) {
    for (long c = 0; c < m_cols; ++c) {
      RECT cell = CellRect(r, c);
      // Being fixed wins over being selected, so a header cell in the selected row stays grey. The
      // highlight covers the single row m_rowSel, not a range from m_row.
      const bool fixed = r < m_fixedRows || c < m_fixedCols;
      const bool selected = !fixed && r == m_rowSel;
      COLORREF face = fixed ? RGB(192, 192, 192) : selected ? ::GetSysColor(COLOR_HIGHLIGHT) : RGB(255, 255, 255);
      dc.FillSolidRect(&cell, face);
      dc.SetTextColor(selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
      RECT text = cell;
      text.left += 3;
      const std::string& value = m_cells[r][c];
      dc.DrawText(value.c_str(), static_cast<int>(value.size()), &text, DT_SINGLELINE | DT_LEFT | DT_VCENTER);
      // Grid lines along the right and bottom edges of each cell.
      dc.FillSolidRect(cell.right - 1, cell.top, 1, cell.bottom - cell.top, RGB(128, 128, 128));
      dc.FillSolidRect(cell.left, cell.bottom - 1, cell.right - cell.left, 1, RGB(128, 128, 128));
    }
  }
  dc.SetBkMode(oldMode);
}

void CMSFlexGrid::OnLButtonDown(UINT flags, CPoint point) {
  long row = 0, col = 0;
  // Clicks on header rows leave the selection alone, while a click in a fixed column still selects
  // its row. Focus moves to the grid in both cases.
  if (HitCell(point, row, col) && row >= m_fixedRows) {
    m_row = m_rowSel = row;
    m_col = m_colSel = col;
    Invalidate(FALSE);
  }
  SetFocus();
  CWnd::OnLButtonDown(flags, point);
}

void CMSFlexGrid::OnLButtonDblClk(UINT flags, CPoint point) {
  // The first step selects the clicked cell, so the parent finds the new position when the
  // notification reaches it. The message is sent, not posted, and the parent has handled it when
  // this returns.
  OnLButtonDown(flags, point);
  if (HWND parent = ::GetParent(GetSafeHwnd()))
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), FLEXGRID_DBLCLICK),
                  reinterpret_cast<LPARAM>(GetSafeHwnd()));
}
