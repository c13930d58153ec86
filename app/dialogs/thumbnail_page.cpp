/*
 * Lets the user choose where images come from, the source file or a folder of media files, and
 * keeps that choice in public members. UpdateControls is the centre: each click on a radio button
 * or the filter box leads to it, and it reads the controls, sets which of them are enabled and
 * writes the values back. The owner calls Save before using the members. The engine pointer may be
 * null; the handlers check it.
 */
#include "thumbnail_page.h"

#include "file_utility.h"
#include "job_records.h"
#include "main_resource.h"
#include "media_engine.h"

BEGIN_MESSAGE_MAP(CThumbnailPage, CDialog)
  ON_BN_CLICKED(IDC_FROM_SOURCE_FILE, UpdateControls)
  ON_BN_CLICKED(IDC_FROM_FOLDER, UpdateControls)
  ON_BN_CLICKED(IDC_USE_FILTER, UpdateControls)
  ON_BN_CLICKED(IDC_BROWSE_FOLDER, OnBrowseFolder)
  ON_BN_CLICKED(IDC_IMAGE_ADVANCED, OnAdvanced)
END_MESSAGE_MAP()

CThumbnailPage::CThumbnailPage() : CDialog(IDD_THUMBNAIL_PAGE) {}

CThumbnailPage::~CThumbnailPage() = default;

// Enter inside a page comes as IDOK without a control; it must not end the page.
BOOL CThumbnailPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDOK && lParam == 0) return TRUE;
  return CDialog::OnCommand(wParam, lParam);
}

void CThumbnailPage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Radio(dx, IDC_FROM_SOURCE_FILE, m_nImageSource);
  DDX_Check(dx, IDC_USE_FILTER, m_bUseFilter);
  DDX_CBString(dx, IDC_FILE_FILTER, m_strFilter);
  DDX_Text(dx, IDC_MEDIA_FOLDER, m_strFolder);
}

BOOL CThumbnailPage::OnInitDialog() {
  CDialog::OnInitDialog();
  // The base class has already filled the controls from the members, so the read at the start of
  // UpdateControls gets the same values back.
  UpdateControls();
  return TRUE;
}

// The base version would end the dialog when Escape is pressed, leaving its parent without the
// page.
void CThumbnailPage::OnCancel() {}

void CThumbnailPage::Save() { UpdateData(TRUE); }

void CThumbnailPage::UpdateControls() {
  UpdateData(TRUE);
  GetDlgItem(IDC_FROM_SOURCE_FILE)->EnableWindow(m_pEngine && m_pEngine->m_bSourceHasVideo);
  const BOOL fromFolder = m_nImageSource == 1;
  for (int id : {IDC_MEDIA_FOLDER, IDC_BROWSE_FOLDER, IDC_USE_FILTER}) GetDlgItem(id)->EnableWindow(fromFolder);
  // The pattern needs both the folder choice and the filter box.
  GetDlgItem(IDC_FILE_FILTER)->EnableWindow(fromFolder && m_bUseFilter);
  UpdateData(FALSE);
}

void CThumbnailPage::OnBrowseFolder() {
  UpdateData(TRUE);
  std::string folder = m_strFolder.str();
  CFileUtility().BrowseForFolder(folder);
  // An empty result leaves the folder entered before as it was.
  if (!folder.empty()) m_strFolder = folder;
  UpdateData(FALSE);
}

void CThumbnailPage::OnAdvanced() {
  static const char* const kFormats[] = {"BMP", "GIF", "JPEG", "TIFF", "PNG"};
  // Kind 5, for example, gives index 5 - 3 = 2, "JPEG". A kind outside the range gives an empty
  // name instead of reading past the table.
  const std::string format =
      m_nImageKind >= OUTPUT_BMP && m_nImageKind <= OUTPUT_PNG ? kFormats[m_nImageKind - OUTPUT_BMP] : "";
  CString source;
  // The source box belongs to the parent dialog; without it the source stays empty.
  if (CWnd* parent = GetParent(); parent && parent->GetDlgItem(IDC_SOURCE)) parent->GetDlgItemText(IDC_SOURCE, source);
  if (m_pEngine) m_pEngine->ShowImageSettings(format, source.str(), FALSE);
}
