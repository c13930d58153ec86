/*
 * Edits an image format's output size, crop and, for JPEG only, quality on the pages of a tab
 * control. The dialog creates its pages as children of the tab, shows one at a time, and on OK has
 * each page read its controls into its own members. The crop rectangle is fitted to the source
 * when the general page opens, using the frame size that GetVideoSize finds.
 */
#include "image_settings_dialog.h"

#include "child_page.h"
#include "job_records.h"
#include "media_engine.h"
#include "options_resource.h"

#include <dshow/streams.h>
#include <win32/text.h>

#include <cstring>

// ------------------------------------------------------------------ frame size
HRESULT CImageGeneralPage::GetVideoSize(IMediaDet* det, LONG* width, LONG* height) {
  // The two sizes are written only when the result is S_OK.
  LONG streams = 0;
  HRESULT hr = det->get_OutputStreams(&streams);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < streams; ++i) {
    hr = det->put_CurrentStream(i);
    // Failures while choosing a stream are thrown, others are returned, so a caller must handle
    // both as FitCropToSource does.
    if (FAILED(hr)) ThrowErrorDesk(hr, 22);
    GUID type = GUID_NULL;
    hr = det->get_StreamType(&type);
    if (FAILED(hr)) ThrowErrorDesk(hr, 23);
    if (type != MEDIATYPE_Video) continue;
    AM_MEDIA_TYPE mt{};
    hr = det->get_StreamMediaType(&mt);
    if (FAILED(hr)) return hr;
    // These format types are refused before any search for a bitmap header; the media type must
    // still be freed on this way out.
    if (mt.formattype == FORMAT_DvInfo || mt.formattype == FORMAT_None) {
      FreeMediaType(mt);
      return E_FAIL;
    }
    const BITMAPINFOHEADER* header = FindBitmapHeader(mt);
    if (header) {
      *width = header->biWidth;
      *height = header->biHeight;
    }
    FreeMediaType(mt);
    return header ? S_OK : VFW_E_INVALIDMEDIATYPE;
  }
  return VFW_E_INVALIDMEDIATYPE;
}

BOOL FitCropToSource(const CString& path, int& left, int& top, int& right, int& bottom) {
  // COM must already be initialised on the calling thread, or the creation fails and the result is
  // FALSE.
  CComPtr<IMediaDet> det;
  if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                              reinterpret_cast<void**>(&det))) ||
      !det)
    return FALSE;
  BSTR name = SysAllocString(Utf8ToWide(path.GetString()).c_str());
  const HRESULT opened = det->put_Filename(name);
  SysFreeString(name);
  if (opened != S_OK) return FALSE;
  LONG width = 0, height = 0;
  HRESULT hr = E_FAIL;
  try {
    hr = CImageGeneralPage::GetVideoSize(det, &width, &height);
  } catch (tag_ErrorDesk* error) {
    // The error is thrown as a pointer, so it is deleted here and then counts as an ordinary
    // failure.
    delete error;
    hr = E_FAIL;
  }
  // Without a frame size there is nothing to fit to or to crop on.
  if (hr != S_OK) return FALSE;
  // A stored 640 by 480 rectangle does not fit a 320 by 240 source and becomes 0, 0, 320, 240. A
  // left of 50 with a right of 20 gives -30, which is huge when unsigned, so a reversed rectangle
  // is replaced too.
  const bool fits = UINT(width) >= UINT(right - left) && UINT(height) >= UINT(bottom - top) && right != 0 && bottom != 0;
  if (!fits) {
    left = 0;
    top = 0;
    right = width;
    bottom = height;
  }
  return TRUE;
}

// ------------------------------------------------------------------ General page
BEGIN_MESSAGE_MAP(CImageGeneralPage, CDialog)
ON_BN_CLICKED(IDC_SIZE_SELECT, OnSizeMenu)
ON_COMMAND_RANGE(ID_IMSIZE_100X75, ID_IMSIZE_180X135, OnPreset)
ON_BN_CLICKED(IDC_IMAGE_USE_RESIZE, OnUseResize)
ON_BN_CLICKED(IDC_FROM_SOURCE, OnFromSource)
ON_BN_CLICKED(IDC_FROM_DESTINATION, OnFromDestination)
ON_BN_CLICKED(IDC_CROP_SELECT, OnSelectCrop)
ON_BN_CLICKED(IDC_IMAGE_USE_CROP, OnUseCrop)
END_MESSAGE_MAP()

CImageGeneralPage::CImageGeneralPage() : CDialog(IDD_IMAGE_GENERAL) {}
CImageGeneralPage::~CImageGeneralPage() = default;

// Without the filter, Enter or Escape would reach the page's own OnOK or OnCancel and close the
// page inside its tab.
BOOL CImageGeneralPage::OnCommand(WPARAM wParam, LPARAM lParam) { return ChildPageOnCommand(this, wParam, lParam); }

void CImageGeneralPage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_WIDTH, m_nWidth);
  // Each range check must directly follow its field's exchange, because a failed check puts the
  // focus on the control exchanged last.
  DDV_MinMaxInt(dx, m_nWidth, 0, 30000);
  DDX_Text(dx, IDC_HEIGHT, m_nHeight);
  DDV_MinMaxInt(dx, m_nHeight, 0, 30000);
  DDX_Check(dx, IDC_IMAGE_USE_RESIZE, m_bUseResize);
  DDX_Check(dx, IDC_IMAGE_USE_CROP, m_bUseCrop);
}

BOOL CImageGeneralPage::OnInitDialog() {
  CDialog::OnInitDialog();
  UpdateResizeControls();
  CheckRadioButton(IDC_FROM_SOURCE, IDC_FROM_DESTINATION, m_bFromSource ? IDC_FROM_SOURCE : IDC_FROM_DESTINATION);
  GetDlgItem(IDC_FROM_SOURCE)->EnableWindow(m_bRadiosEnabled != 0);
  GetDlgItem(IDC_FROM_DESTINATION)->EnableWindow(m_bRadiosEnabled != 0);
  GetDlgItem(IDC_CROP_SELECT)->EnableWindow(m_bUseCrop != 0);
  // Comes after the crop button has been set from the check box, because a source without a frame
  // size must override that and disable it.
  if (!FitCropToSource(m_strSourcePath, m_nCropLeft, m_nCropTop, m_nCropRight, m_nCropBottom)) {
    GetDlgItem(IDC_CROP_SELECT)->EnableWindow(FALSE);
    SetDlgItemText(IDC_CROP_TEXT, FormatCropText(0, 0, 0, 0));
    return TRUE;
  }
  SetDlgItemText(IDC_CROP_TEXT, FormatCropText(m_nCropLeft, m_nCropTop, m_nCropRight, m_nCropBottom));
  return TRUE;
}

void CImageGeneralPage::UpdateResizeControls() {
  for (int id : {IDC_WIDTH, IDC_HEIGHT, IDC_SIZE_SELECT}) GetDlgItem(id)->EnableWindow(m_bUseResize != 0);
}

void CImageGeneralPage::OnSizeMenu() { TrackSizeMenu(this, IDC_SIZE_SELECT, 1); }

void CImageGeneralPage::OnPreset(UINT id) {
  switch (id) {
    case ID_IMSIZE_100X75: SetSize(100, 75); break;
    case ID_IMSIZE_120X90: SetSize(120, 90); break;
    case ID_IMSIZE_140X105: SetSize(140, 105); break;
    case ID_IMSIZE_160X120: SetSize(160, 120); break;
    case ID_IMSIZE_180X135: SetSize(180, 135); break;
    case ID_IMSIZE_200X150: SetSize(200, 150); break;
    default: break;
  }
}

void CImageGeneralPage::SetSize(int width, int height) {
  m_nWidth = width;
  m_nHeight = height;
  // The exchange runs for the whole page, so the check boxes are rewritten from their members
  // along with the two sizes.
  UpdateData(FALSE);
}

void CImageGeneralPage::OnUseResize() {
  // Reads the check box into m_bUseResize first; the controls are then enabled from that member.
  UpdateData(TRUE);
  UpdateResizeControls();
}

// The radio buttons are not part of the data exchange, so these two click handlers are what keeps
// m_bFromSource up to date.
void CImageGeneralPage::OnFromSource() { m_bFromSource = 1; }
void CImageGeneralPage::OnFromDestination() { m_bFromSource = 0; }

void CImageGeneralPage::OnSelectCrop() {
  // The crop dialog edits the four members in place, so after OK only the text has to follow.
  if (!RunCropDialog(m_strSourcePath, m_nCropLeft, m_nCropTop, m_nCropRight, m_nCropBottom)) return;
  SetDlgItemText(IDC_CROP_TEXT, FormatCropText(m_nCropLeft, m_nCropTop, m_nCropRight, m_nCropBottom));
}

void CImageGeneralPage::OnUseCrop() {
  UpdateData(TRUE);
  GetDlgItem(IDC_CROP_SELECT)->EnableWindow(m_bUseCrop != 0);
}

// ------------------------------------------------------------------ JPEG page
BEGIN_MESSAGE_MAP(CJpegQualityPage, CDialog)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_QUALITY_SLIDER, OnSliderDraw)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

CJpegQualityPage::CJpegQualityPage() : CDialog(IDD_JPEG_QUALITY) {}
CJpegQualityPage::~CJpegQualityPage() = default;

BOOL CJpegQualityPage::OnCommand(WPARAM wParam, LPARAM lParam) { return ChildPageOnCommand(this, wParam, lParam); }

void CJpegQualityPage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_QUALITY_SLIDER, m_slider);
  DDX_Text(dx, IDC_QUALITY_TEXT, m_strQuality);
}

BOOL CJpegQualityPage::OnInitDialog() {
  CDialog::OnInitDialog();
  // The range is set first because a trackbar keeps its position within the range it has.
  m_slider.SetRange(0, 100);
  m_slider.SetPos(m_nQuality);
  m_strQuality.Format("%d", m_nQuality);
  UpdateData(FALSE);
  return TRUE;
}

void CJpegQualityPage::OnSliderDraw(NMHDR*, LRESULT* result) {
  // Runs on the slider's repaints and, with a null notification, from OnHScroll. It changes only
  // the text; m_nQuality waits for Save.
  m_strQuality.Format("%d", m_slider.GetPos());
  SetDlgItemText(IDC_QUALITY_TEXT, m_strQuality);
  *result = 0;
}

// A trackbar that does not redraw on every move still reports the move, so
// the number follows the thumb either way.
void CJpegQualityPage::OnHScroll(UINT, UINT, CScrollBar*) {
  LRESULT ignored = 0;
  OnSliderDraw(nullptr, &ignored);
}

// TRUE reads the page and takes the quality from the slider. FALSE only refreshes the controls
// from the members and leaves m_nQuality alone.
BOOL CJpegQualityPage::Save(BOOL save) {
  if (!UpdateData(save)) return FALSE;
  if (save) m_nQuality = m_slider.GetPos();
  return TRUE;
}

// ------------------------------------------------------------------ dialog
BEGIN_MESSAGE_MAP(CImageSettingsDialog, CDialog)
ON_NOTIFY(TCN_SELCHANGE, IDC_OPTION_TAB, OnTabChange)
END_MESSAGE_MAP()

CImageSettingsDialog::CImageSettingsDialog() : CDialog(IDD_IMAGE_SETTINGS) {}
CImageSettingsDialog::~CImageSettingsDialog() = default;

// The comparison is exact and case-sensitive. The quality page's window exists only when this
// holds, so every use of that page is guarded by it.
bool CImageSettingsDialog::IsJpeg() const { return m_strFormatName == "JPEG"; }

void CImageSettingsDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_OPTION_TAB, m_tab);
}

BOOL CImageSettingsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_tab.InsertItem(0, "General");
  // Must be set before Create, which runs the page's OnInitDialog, where the flag is read.
  m_generalPage.m_bRadiosEnabled = m_bRadiosEnabled;
  m_generalPage.Create(IDD_IMAGE_GENERAL, &m_tab);
  PlacePageInTab(m_generalPage, m_tab, 1, 25, 3, 30);
  if (IsJpeg()) {
    m_tab.InsertItem(1, "Format Options");
    m_qualityPage.Create(IDD_JPEG_QUALITY, &m_tab);
    PlacePageInTab(m_qualityPage, m_tab, 1, 25, 3, 30);
  }
  ShowPage(0);
  m_nSelectedTab = 0;
  return TRUE;
}

void CImageSettingsDialog::ShowPage(int page) {
  if (page == 0) {
    m_generalPage.ShowWindow(SW_SHOW);
    if (IsJpeg()) m_qualityPage.ShowWindow(SW_HIDE);
  } else if (page == 1) {
    m_generalPage.ShowWindow(SW_HIDE);
    if (IsJpeg()) m_qualityPage.ShowWindow(SW_SHOW);
  }
}

void CImageSettingsDialog::OnTabChange(NMHDR*, LRESULT* result) {
  const int selected = m_tab.GetCurSel();
  // Selecting the page already shown does nothing, which saves a needless hide and show.
  if (selected != m_nSelectedTab) {
    ShowPage(selected);
    m_nSelectedTab = selected;
  }
  *result = 0;
}

void CImageSettingsDialog::OnOK() {
  // Both pages are read, including the one hidden at the moment. Input that is refused on either
  // keeps the dialog open.
  if (!m_generalPage.UpdateData(TRUE)) return;
  if (IsJpeg() && !m_qualityPage.Save(TRUE)) return;
  CDialog::OnOK();
}
