/*
 * Shows a box with the product name in a bold font and two links; the font is made with the dialog
 * object, while the links get their targets after DoDataExchange has bound them to their windows.
 */
#include "about_dialog.h"

#include "main_resource.h"

const char* const g_pszHomeUrl = "https://selvane.example.org/";
const char* const g_pszFeedbackUrl = "mailto:feedback@selvane.example.org";

BEGIN_MESSAGE_MAP(CAboutDialog, CDialog)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CAboutDialog::CAboutDialog() : CDialog(IDD_ABOUTBOX) {
  m_boldFont.CreateFont(-24, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                        CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS, "Tahoma");
}

CAboutDialog::~CAboutDialog() { m_boldFont.DeleteObject(); }

void CAboutDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PRODUCT_NAME, m_productName);
  DDX_Control(dx, IDC_FEEDBACK_LINK, m_feedbackLink);
  DDX_Control(dx, IDC_HOME_LINK, m_homeLink);
}

BOOL CAboutDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_homeLink.SetUrl(g_pszHomeUrl);
  m_feedbackLink.SetUrl(g_pszFeedbackUrl);
  // WM_SETFONT hands over only the handle, so the font has to outlive the control's use of it;
  // that is why it is a member.
  m_productName.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_boldFont.m_hObject), TRUE);
  return TRUE;
}

void CAboutDialog::OnPaint() { Default(); }

