// A static text that behaves as a hyperlink: link colours (visited, hover),
// underline while hovered, a hand cursor, a tooltip with the target, and the
// target opened through the shell when clicked. Bound to a static control of
// a template by DDX_Control, which subclasses the window.
#pragma once

#include <mfc/mfc.h>

class CHyperlinkStatic : public CStatic {
public:
  CHyperlinkStatic();
  ~CHyperlinkStatic() override;

  void SetUrl(LPCSTR url);
  CString GetUrl() const { return m_strUrl; }
  void SetVisited(BOOL visited);
  BOOL IsVisited() const { return m_bVisited; }
  // -1 underlined only while hovering, 1 always, 0 never.
  void SetUnderlineMode(int mode);
  int GetUnderlineMode() const { return m_nUnderlineMode; }
  BOOL IsHovering() const { return m_bHovering; }
  // Opens a target through the shell; greater than 32 on success.
  static HINSTANCE OpenUrl(LPCSTR target, int showCommand);
  // The error box for a failed open: "Unable to open hyperlink:" and the code's text.
  static void ShowOpenError(int code);
  static CString OpenErrorText(int code);
  static LONG ReadRegistryValue(HKEY root, LPCSTR subKey, CString& value);

  void FitToText();
  HCURSOR LoadHandCursor();

  void PreSubclassWindow() override;
  BOOL DestroyWindow() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  afx_msg void OnClicked();
  afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg BOOL OnEraseBkgnd(CDC* dc);

  COLORREF m_crLink = RGB(0, 0, 238);
  COLORREF m_crVisited = RGB(85, 26, 139);
  COLORREF m_crHover = RGB(255, 0, 0);
  CToolTipCtrl m_toolTip;  // shows the URL

private:
  BOOL m_bHovering = FALSE;
  BOOL m_bVisited = FALSE;
  int m_nUnderlineMode = -1;
  BOOL m_bFitToText = TRUE;
  CString m_strUrl;
  CFont m_underlinedFont;
  CFont m_normalFont;
  HCURSOR m_hHandCursor = nullptr;
  UINT m_nTimerId = 100;
  DECLARE_MESSAGE_MAP()
};
