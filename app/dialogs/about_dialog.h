// The about box: the program's icon, name and version and two links.
#pragma once

#include "about_hyperlink.h"

#include <mfc/mfc.h>

class CAboutDialog : public CDialog {
public:
  CAboutDialog();
  ~CAboutDialog() override;

  CStatic m_productName;          // 1071
  CHyperlinkStatic m_feedbackLink;  // 1072
  CHyperlinkStatic m_homeLink;      // 1070
  CFont m_boldFont;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  afx_msg void OnPaint();

  DECLARE_MESSAGE_MAP()
};

// Where the two links lead.
extern const char* const g_pszHomeUrl;
extern const char* const g_pszFeedbackUrl;
