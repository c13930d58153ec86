/*
 * Fills a list box with the catalogue formats whose tag matches the entry's compressor, and shows
 * the selected format's tag, block size and rates as text. Each row carries a pointer to its
 * WAVEFORMATEX, which ShowFormatInfo and OnOK read back from the selection. The caller sets the
 * entry and the engine before the dialog opens; OnOK then writes the choice to the entry and to
 * m_nChosenIndex.
 */
#include "audio_format_dialog.h"

#include "engine_strings.h"
#include "options_resource.h"

BEGIN_MESSAGE_MAP(CAudioFormatDialog, CDialog)
ON_LBN_SELCHANGE(IDC_FORMAT_LIST, OnFormatChange)
END_MESSAGE_MAP()

CAudioFormatDialog::CAudioFormatDialog() : CDialog(IDD_AUDIO_FORMAT) {}
CAudioFormatDialog::~CAudioFormatDialog() = default;

void CAudioFormatDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_FORMAT_LIST, m_formats);
  DDX_Text(dx, IDC_FORMAT_TAG, m_strFormatTag);
  DDX_Text(dx, IDC_FORMAT_GRANULARITY, m_strGranularity);
  DDX_Text(dx, IDC_FORMAT_RATE, m_strDataRate);
  DDX_Text(dx, IDC_FORMAT_BLOCK, m_strBlockSize);
}

BOOL CAudioFormatDialog::SameFormat(const WAVEFORMATEX* a, const WAVEFORMATEX* b) {
  return a && b && a->cbSize == b->cbSize && a->nAvgBytesPerSec == b->nAvgBytesPerSec &&
         a->nBlockAlign == b->nBlockAlign && a->nChannels == b->nChannels &&
         a->nSamplesPerSec == b->nSamplesPerSec && a->wBitsPerSample == b->wBitsPerSample &&
         a->wFormatTag == b->wFormatTag;
}

// Gives -1 without an entry or an engine, and OnInitDialog lists nothing for a negative tag.
int CAudioFormatDialog::GetCompressorFormatTag() {
  if (!m_pEntry || !m_pEngine) return -1;
  return m_pEngine->GetCompressorFormatTag(m_pEntry);
}

BOOL CAudioFormatDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  const int tag = GetCompressorFormatTag();
  if (tag >= 0 && m_pEngine) {
    const WAVEFORMATEX* chosen = m_pEntry ? m_pEntry->pChosenFormat : nullptr;
    for (const auto& driver : m_pEngine->m_codecCatalog.m_drivers) {
      bool contributed = false;
      for (const auto& format : driver->formats) {
        WAVEFORMATEX* wfx = format->Format();
        if (wfx->wFormatTag != tag) continue;
        const int index = m_formats.AddString(format->details.szFormat);
        // The row keeps the pointer itself, so the format must outlive the list and, after OK, the
        // entry's use of it.
        m_formats.SetItemDataPtr(index, wfx);
        contributed = true;
        // An already chosen format is found by content; without one, the row number AddString
        // returned must equal m_nChosenIndex.
        if (chosen ? SameFormat(chosen, wfx) : index == m_nChosenIndex) m_formats.SetCurSel(index);
      }
      // Only one driver's formats are offered.
      if (contributed) break;
    }
  }
  // SetCurSel sends no LBN_SELCHANGE, so the texts for the preselected row must be filled in here.
  ShowFormatInfo();
  return TRUE;
}

void CAudioFormatDialog::OnFormatChange() { ShowFormatInfo(); }

// Without a selection the texts stay as they are. Tag 85 is shown as 0x0055, and 16000 bytes per
// second in blocks of 400 give a block rate of 40.
void CAudioFormatDialog::ShowFormatInfo() {
  const int selected = m_formats.GetCurSel();
  if (selected < 0) return;
  const auto* wfx = static_cast<const WAVEFORMATEX*>(m_formats.GetItemDataPtr(selected));
  if (!wfx) return;
  m_strFormatTag.Format("0x%04lX", static_cast<unsigned long>(wfx->wFormatTag));
  m_strBlockSize.Format(LoadEngineString(96).c_str(), int(wfx->nBlockAlign));
  m_strDataRate.Format(LoadEngineString(97).c_str(), int(wfx->nAvgBytesPerSec));
  // A format without a block size has no block rate to show.
  if (wfx->nBlockAlign)
    m_strGranularity.Format(LoadEngineString(98).c_str(), double(wfx->nAvgBytesPerSec) / double(wfx->nBlockAlign));
  else
    m_strGranularity.Empty();
  UpdateData(FALSE);
}

void CAudioFormatDialog::OnOK() {
  const int selected = m_formats.GetCurSel();
  // With nothing selected this stores -1, and the entry's format becomes null.
  m_nChosenIndex = selected;
  if (m_pEntry)
    m_pEntry->pChosenFormat = selected >= 0 ? static_cast<WAVEFORMATEX*>(m_formats.GetItemDataPtr(selected)) : nullptr;
  CDialog::OnOK();
}

void CAudioFormatDialog::OnCancel() { CDialog::OnCancel(); }
