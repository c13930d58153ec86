/*
 * Edits the resize, crop and input colour settings of a conversion in a modal dialog with two
 * tabbed child pages. The dialog's OnInitDialog copies the members seeded by the caller into the
 * page objects and only then creates the page windows, because each page fills its controls from
 * those values while it is being created. Clicks and typing change the pages alone; OnOK copies
 * their values back for the caller to read after IDOK, and Cancel copies nothing. Both pages exist
 * as long as the dialog does, and changing tabs only shows one and hides the other.
 */
#include "video_advanced_dialog.h"

#include "child_page.h"
#include "engine_strings.h"
#include "options_resource.h"

#include <cstdio>

// ------------------------------------------------------------------ Resize page
BEGIN_MESSAGE_MAP(CResizePage, CDialog)
ON_BN_CLICKED(IDC_MODE_STRETCH, SetMode0)
ON_BN_CLICKED(IDC_MODE_CROP, SetMode1)
ON_BN_CLICKED(IDC_MODE_ASPECT, SetMode2)
ON_BN_CLICKED(IDC_MODE_ASPECT_NO_BOX, SetMode3)
ON_BN_CLICKED(IDC_SIZE_SELECT, OnSizeMenu)
ON_COMMAND_RANGE(ID_SIZE_320X200, ID_SIZE_1024X768, OnSizeCommand)
ON_BN_CLICKED(IDC_RESIZE_USE_RESIZE, OnUseResize)
ON_BN_CLICKED(IDC_CROP_SELECT, OnSelectCrop)
ON_BN_CLICKED(IDC_RESIZE_USE_CROP, OnUseCrop)
END_MESSAGE_MAP()

CResizePage::CResizePage() : CDialog(IDD_RESIZE) {}
CResizePage::~CResizePage() = default;

// Both pages send their commands through this shared handler. The dialog relies on it so that
// Enter in a field leaves the page open and Escape cancels the whole dialog.
BOOL CResizePage::OnCommand(WPARAM wParam, LPARAM lParam) { return ChildPageOnCommand(this, wParam, lParam); }

// The mode and the crop rectangle are not exchanged here: the SetMode handlers and OnSelectCrop
// keep those members current, and UpdateData leaves them alone.
void CResizePage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_WIDTH, m_strWidth);
  DDX_Text(dx, IDC_HEIGHT, m_strHeight);
  DDX_Check(dx, IDC_RESIZE_USE_RESIZE, m_bUseResize);
  DDX_Check(dx, IDC_RESIZE_USE_CROP, m_bUseCrop);
}

BOOL CResizePage::OnInitDialog() {
  // The base call writes the seeded members into the controls. It has to come before OnUseResize,
  // which reads the controls back and would otherwise replace the seeds with the blank template.
  CDialog::OnInitDialog();
  // Modes 1 to 3 have their own radio and any other value shows as Stretch. m_nMode itself is not
  // corrected, so a stored 7 is still 7 after OK unless a radio is clicked.
  const int radio = m_nMode == 1 ? IDC_MODE_CROP
                    : m_nMode == 2 ? IDC_MODE_ASPECT
                    : m_nMode == 3 ? IDC_MODE_ASPECT_NO_BOX
                                   : IDC_MODE_STRETCH;
  CheckRadioButton(IDC_MODE_STRETCH, IDC_MODE_ASPECT_NO_BOX, radio);
  OnUseResize();
  UpdateData(FALSE);
  UpdateData(TRUE);
  GetDlgItem(IDC_CROP_SELECT)->EnableWindow(m_bUseCrop != 0);
  // Adjusts the rectangle in place: 0, 0, 400, 240 over a 320 x 240 source becomes 0, 0, 320, 240.
  // On failure the button set just above is disabled again, and only the label shows zeros, so the
  // stored rectangle is not lost.
  if (!FitCropToSource(m_strSourcePath, m_nCropLeft, m_nCropTop, m_nCropRight, m_nCropBottom)) {
    GetDlgItem(IDC_CROP_SELECT)->EnableWindow(FALSE);
    SetDlgItemText(IDC_CROP_TEXT, FormatCropText(0, 0, 0, 0));
    return TRUE;
  }
  SetDlgItemText(IDC_CROP_TEXT, FormatCropText(m_nCropLeft, m_nCropTop, m_nCropRight, m_nCropBottom));
  return TRUE;
}

void CResizePage::SetMode0() { m_nMode = 0; }
void CResizePage::SetMode1() { m_nMode = 1; }
void CResizePage::SetMode2() { m_nMode = 2; }
void CResizePage::SetMode3() { m_nMode = 3; }

// Reads every exchanged field, not just the check box, then switches the size and mode controls
// together. Disabled fields keep their text, and the crop controls are left out because cropping
// does not depend on resizing.
void CResizePage::OnUseResize() {
  UpdateData(TRUE);
  for (int id : {IDC_WIDTH, IDC_HEIGHT, IDC_SIZE_SELECT, IDC_MODE_STRETCH, IDC_MODE_CROP, IDC_MODE_ASPECT,
                 IDC_MODE_ASPECT_NO_BOX})
    GetDlgItem(id)->EnableWindow(m_bUseResize != 0);
}

void CResizePage::OnUseCrop() {
  UpdateData(TRUE);
  GetDlgItem(IDC_CROP_SELECT)->EnableWindow(m_bUseCrop != 0);
}

void CResizePage::OnSizeMenu() { TrackSizeMenu(this, IDC_SIZE_SELECT, 0); }

void CResizePage::OnSizeCommand(UINT id) {
  struct Size {
    UINT id;
    int width, height;
  };
  static const Size kSizes[] = {
      {ID_SIZE_176X112, 176, 112}, {ID_SIZE_176X144, 176, 144}, {ID_SIZE_320X200, 320, 200},
      {ID_SIZE_320X240, 320, 240}, {ID_SIZE_352X240, 352, 240}, {ID_SIZE_352X248, 352, 248},
      {ID_SIZE_640X480, 640, 480}, {ID_SIZE_704X480, 704, 480}, {ID_SIZE_704X576, 704, 576},
      {ID_SIZE_720X480, 720, 480}, {ID_SIZE_720X576, 720, 576}, {ID_SIZE_768X576, 768, 576},
      {ID_SIZE_800X600, 800, 600}, {ID_SIZE_1024X768, 1024, 768},
  };
  // An id without a row in the table changes nothing.
  for (const Size& s : kSizes)
    if (s.id == id) SetSizeText(s.width, s.height);
}

// UpdateData(FALSE) rewrites the two check boxes along with the texts. That loses no click,
// because OnUseResize and OnUseCrop have already read each change into the members.
void CResizePage::SetSizeText(int width, int height) {
  m_strWidth.Format("%d", width);
  m_strHeight.Format("%d", height);
  UpdateData(FALSE);
}

void CResizePage::OnSelectCrop() {
  // Cancel leaves the rectangle as it was, so the label needs no update.
  if (!RunCropDialog(m_strSourcePath, m_nCropLeft, m_nCropTop, m_nCropRight, m_nCropBottom)) return;
  SetDlgItemText(IDC_CROP_TEXT, FormatCropText(m_nCropLeft, m_nCropTop, m_nCropRight, m_nCropBottom));
}

void CResizePage::OnOK() {
  // Trim changes the string it is called on, so it works on copies and the members keep the text
  // as typed.
  CString width = m_strWidth, height = m_strHeight;
  int w = 0, h = 0;
  if (std::sscanf(width.Trim().GetString(), "%d", &w) != 1 || std::sscanf(height.Trim().GetString(), "%d", &h) != 1) {
    AfxMessageBox(LoadEngineString(18).c_str(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  CDialog::OnOK();
}

// ------------------------------------------------------------------ Color Depth page
BEGIN_MESSAGE_MAP(CColorDepthPage, CDialog)
ON_CONTROL_RANGE(BN_CLICKED, IDC_RGB32, IDC_RGB565_LABELLED, OnDepth)
ON_CONTROL_RANGE(BN_CLICKED, IDC_RGB8, IDC_RGB8, OnDepth)
END_MESSAGE_MAP()

CColorDepthPage::CColorDepthPage() : CDialog(IDD_COLOR_DEPTH) {}
CColorDepthPage::~CColorDepthPage() = default;

BOOL CColorDepthPage::OnCommand(WPARAM wParam, LPARAM lParam) { return ChildPageOnCommand(this, wParam, lParam); }

// No radio is exchanged: OnDepth stores each click, so UpdateData leaves m_nInputDepth as it is.
void CColorDepthPage::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }

BOOL CColorDepthPage::OnInitDialog() {
  CDialog::OnInitDialog();
  static const int kRadios[] = {IDC_RGB32, IDC_RGB24, IDC_RGB555_LABELLED, IDC_RGB565_LABELLED};
  // The range test guards the array index. 4 is the RGB8 choice itself, and values such as 9 fall
  // back to the same radio without being changed.
  const int radio = m_nInputDepth >= 0 && m_nInputDepth <= 3 ? kRadios[m_nInputDepth] : IDC_RGB8;
  CheckRadioButton(IDC_RGB32, IDC_RGB8, radio);
  return TRUE;
}

// The index goes to the colour pinning filter as it stands: the radio captioned
// 555 is index 2, the one captioned 565 index 3.
void CColorDepthPage::OnDepth(UINT id) {
  switch (id) {
    case IDC_RGB32: m_nInputDepth = 0; break;
    case IDC_RGB24: m_nInputDepth = 1; break;
    case IDC_RGB555_LABELLED: m_nInputDepth = 2; break;
    case IDC_RGB565_LABELLED: m_nInputDepth = 3; break;
    // RGB8 arrives here through its own message map entry and becomes index 4.
    default: m_nInputDepth = 4; break;
  }
}

// ------------------------------------------------------------------ dialog
BEGIN_MESSAGE_MAP(CVideoAdvancedDialog, CDialog)
ON_NOTIFY(TCN_SELCHANGE, IDC_OPTION_TAB, OnTabChange)
END_MESSAGE_MAP()

CVideoAdvancedDialog::CVideoAdvancedDialog(CWnd* parent) : CDialog(IDD_VIDEO_ADVANCED, parent) {}
CVideoAdvancedDialog::~CVideoAdvancedDialog() = default;

void CVideoAdvancedDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_OPTION_TAB, m_tab);
}

BOOL CVideoAdvancedDialog::OnInitDialog() {
  // The base call attaches m_tab to its control through DoDataExchange, so it must run before the
  // tabs are inserted.
  CDialog::OnInitDialog();
  // Stays empty when there is no parent or the parent lacks the control.
  CString source;
  if (CWnd* parent = GetParent())
    if (parent->GetDlgItem(IDC_EDIT_1)) parent->GetDlgItemText(IDC_EDIT_1, source);
  m_tab.InsertItem(0, "Resize");
  m_tab.InsertItem(1, "Color Depth");
  m_resizePage.m_bUseResize = m_bResize;
  m_resizePage.m_strWidth = m_strWidth;
  m_resizePage.m_strHeight = m_strHeight;
  m_resizePage.m_nMode = m_nResizeMode;
  m_resizePage.m_strSourcePath = source;
  m_resizePage.m_nCropLeft = m_nCropLeft;
  m_resizePage.m_nCropTop = m_nCropTop;
  m_resizePage.m_nCropRight = m_nCropRight;
  m_resizePage.m_nCropBottom = m_nCropBottom;
  m_resizePage.m_bUseCrop = m_bUseCrop;
  m_colourPage.m_nInputDepth = m_nInputDepth;
  m_colourPage.m_nOutputDepth = m_nOutputDepth;
  m_resizePage.Create(IDD_RESIZE, &m_tab);
  m_colourPage.Create(IDD_COLOR_DEPTH, &m_tab);
  // Both pages get the same insets, so they cover the same area of the tab control.
  PlacePageInTab(m_resizePage, m_tab, 5, 25, 10, 35);
  PlacePageInTab(m_colourPage, m_tab, 5, 25, 10, 35);
  // Page 0 matches the initial m_nCurrentTab, which OnTabChange compares against.
  ShowPage(0);
  return TRUE;
}

// An index other than 0 or 1, such as the -1 of a tab control without a selection, leaves both
// pages as they are. The caller updates m_nCurrentTab.
void CVideoAdvancedDialog::ShowPage(int page) {
  if (page == 0) {
    m_resizePage.ShowWindow(SW_SHOW);
    m_colourPage.ShowWindow(SW_HIDE);
  } else if (page == 1) {
    m_resizePage.ShowWindow(SW_HIDE);
    m_colourPage.ShowWindow(SW_SHOW);
  }
}

void CVideoAdvancedDialog::OnTabChange(NMHDR*, LRESULT* result) {
  const int selected = m_tab.GetCurSel();
  if (selected != m_nCurrentTab) {
    ShowPage(selected);
    m_nCurrentTab = selected;
  }
  *result = 0;
}

void CVideoAdvancedDialog::OnOK() {
  // A failed exchange keeps the dialog open before anything has been copied.
  if (!m_resizePage.UpdateData(TRUE)) return;
  m_bResize = m_resizePage.m_bUseResize;
  m_strWidth = m_resizePage.m_strWidth;
  m_strHeight = m_resizePage.m_strHeight;
  m_nResizeMode = m_resizePage.m_nMode;
  m_nCropLeft = m_resizePage.m_nCropLeft;
  m_nCropTop = m_resizePage.m_nCropTop;
  m_nCropRight = m_resizePage.m_nCropRight;
  m_nCropBottom = m_resizePage.m_nCropBottom;
  m_bUseCrop = m_resizePage.m_bUseCrop;
  m_colourPage.UpdateData(TRUE);
  m_nInputDepth = m_colourPage.m_nInputDepth;
  m_nOutputDepth = m_colourPage.m_nOutputDepth;
  CDialog::OnOK();
}
