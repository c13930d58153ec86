// Stand-in for the MSFlexGrid ActiveX control: a grid of text cells with
// fixed header rows, reached through its dispatch ids as a control wrapper
// reaches them. A template names it by its class identifier:
//   CONTROL "", id, "{6262D3A0-531B-11CF-91F6-C2863C385E30}", WS_TABSTOP, x, y, cx, cy
// and a dialog binds the window to a CMSFlexGrid with DDX_Control. The grid
// paints itself, selects a row on a click and tells its parent about a
// double click by WM_COMMAND with FLEXGRID_DBLCLICK.
#pragma once

#include <com/com.h>
#include <mfc/mfc.h>

#include <string>
#include <vector>

#define FLEXGRID_CLASS_NAME "{6262D3A0-531B-11CF-91F6-C2863C385E30}"
// WM_COMMAND notification code of a double click on the grid.
#define FLEXGRID_DBLCLICK 0x0FD1
#define ON_FLEXGRID_DBLCLICK(id, memberFxn) ON_CONTROL(FLEXGRID_DBLCLICK, id, memberFxn)

#ifndef DISPATCH_METHOD
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#endif
typedef LONG DISPID;

// Parameter descriptions of InvokeHelper, one byte per argument.
#define VTS_I4 "\x03"
#define VTS_BSTR "\x08"
#define VTS_NONE ""

class CMSFlexGrid : public CWnd {
public:
  // The dispatch ids the grid answers.
  enum : DISPID {
    kDispText = 0,
    kDispRows = 4,
    kDispCols = 5,
    kDispFixedRows = 6,
    kDispFixedCols = 7,
    kDispRow = 10,
    kDispCol = 11,
    kDispRowSel = 12,
    kDispColSel = 13,
    kDispTextMatrix = 65,
    kDispRemoveItem = 67,
  };

  CMSFlexGrid();
  ~CMSFlexGrid() override;

  // Calls the grid by dispatch id. Arguments follow pbParamInfo (VTS_I4: a
  // long, VTS_BSTR: a const char*); a property put takes its value as the
  // last argument. The result goes to pvRet: a long for VT_I4, a CString for
  // VT_BSTR. Unknown ids and bad indices are ignored and leave pvRet alone.
  void InvokeHelper(DISPID id, WORD flags, unsigned short vtRet, void* pvRet, const char* pbParamInfo, ...);

  long GetRows();
  void SetRows(long rows);
  long GetCols();
  void SetCols(long cols);
  long GetFixedRows();
  void SetFixedRows(long rows);
  long GetRow();
  void SetRow(long row);
  long GetCol();
  void SetCol(long col);
  long GetRowSel();
  void SetRowSel(long row);
  long GetColSel();
  void SetColSel(long col);
  CString GetText();
  void SetText(LPCSTR text);
  CString GetTextMatrix(long row, long col);
  void SetTextMatrix(long row, long col, LPCSTR text);
  void RemoveItem(long index);

  // Geometry of the painted grid, for whoever clicks on it.
  static constexpr int kRowHeight = 18;
  int ColumnWidth() const;
  RECT CellRect(long row, long col) const;

protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);

  void Resize(long rows, long cols);
  bool HitCell(POINT point, long& row, long& col) const;

  long m_rows = 2;
  long m_cols = 2;
  long m_fixedRows = 1;
  long m_fixedCols = 0;
  long m_row = 1;
  long m_col = 0;
  long m_rowSel = 1;
  long m_colSel = 0;
  std::vector<std::vector<std::string>> m_cells;

  DECLARE_MESSAGE_MAP()
};
