/*
 * Builds a tab control with a child dialog behind each tab and shows one of them at a time.
 * Opening the dialog creates all the pages up front and shows the first; a tab change afterwards
 * only swaps which page is visible.
 */
#include "preview_mode_dialog.h"

namespace {

const char* const kTabs[CPreviewModeDialog::kPageCount] = {"Playback", "Window size", "Streams", "Info"};
const UINT kTemplates[CPreviewModeDialog::kPageCount] = {IDD_PREVIEW_PLAYBACK, IDD_PREVIEW_WINDOW_SIZE,
                                                         IDD_PREVIEW_STREAMS, IDD_PREVIEW_INFO};

}  // namespace

BEGIN_MESSAGE_MAP(CPreviewModeDialog, CDialog)
  ON_NOTIFY(TCN_SELCHANGE, IDC_PREVIEW_TABS, OnTabChange)
END_MESSAGE_MAP()

CPreviewModeDialog::CPreviewModeDialog(CWnd* parent) : CDialog(IDD_PREVIEW_MODE, parent) {}

CPreviewModeDialog::~CPreviewModeDialog() = default;

void CPreviewModeDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PREVIEW_TABS, m_tabs);
}

BOOL CPreviewModeDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < kPageCount; ++i) m_tabs.InsertItem(i, kTabs[i]);
  RECT area{};
  m_tabs.GetClientRect(&area);
  for (int i = 0; i < kPageCount; ++i) {
    m_pages[i].Create(kTemplates[i], &m_tabs);
    // The pages are children of the tab control, so the offsets count from its client area. A
    // client of 400 by 300 gives a page of 390 by 270, leaving 5 pixels free at the right and
    // bottom.
    m_pages[i].MoveWindow(5, 25, area.right - area.left - 10, area.bottom - area.top - 30);
  }
  ShowPage(0);
  return TRUE;
}

void CPreviewModeDialog::ShowPage(int index) {
  for (int i = 0; i < kPageCount; ++i)
    if (m_pages[i].GetSafeHwnd()) m_pages[i].ShowWindow(i == index ? SW_SHOW : SW_HIDE);
}

void CPreviewModeDialog::OnTabChange(NMHDR*, LRESULT* result) {
  ShowPage(m_tabs.GetCurSel());
  *result = 0;
}
