// CDialog: dialogs made from the templates of the compiled resource tables.
#pragma once

#include <mfc/wnd.h>

class CDialog : public CWnd {
 public:
  CDialog();
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  explicit CDialog(LPCSTR templateName, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog modally: IDOK, IDCANCEL or the EndDialog value; -1 when
  // the dialog cannot be created (no such template).
  virtual INT_PTR DoModal();
  // Modeless, for example as a child page of another dialog.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual BOOL Create(LPCSTR templateName, CWnd* parent = nullptr);
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  // Default: exchange and validate the data, then end with IDOK.
  virtual void OnOK();
  virtual void OnCancel();
  // Enter and Escape go to the innermost dialog that holds the focus.
  BOOL PreTranslateMessage(MSG* msg) override;

  void MapDialogRect(LPRECT rect) const;
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id);
  DWORD GetDefID() const;

  afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

 protected:
  LPCSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;

 private:
  BOOL CreateFromTemplate(bool modal);
  std::string templateName_;
  DECLARE_MESSAGE_MAP()
};
