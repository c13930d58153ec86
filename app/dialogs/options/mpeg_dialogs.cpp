/*
 * Fills two parameter dialogs from the caller's values and takes edits back only when OK passes
 * validation. The audio dialog copies a settings record into combo boxes and check boxes, rebuilds
 * its bitrate list whenever the channel mode changes, and writes the record on OK. Its bitrate
 * list depends on the mode text on screen and on the record, so the mode has to be selected before
 * the list is filled. The video dialog edits a single number and stays open until that number is
 * positive.
 */
#include "mpeg_dialogs.h"

#include "engine_strings.h"
#include "options_resource.h"

#include <win32/text.h>

#include <cstdio>

// The comparison is case-sensitive and stops at the first match, so duplicates select the earlier
// item. A null text is treated as an empty one.
void CTextComboBox::SelectText(LPCSTR text) {
  const int count = GetCount();
  int found = 0;
  for (int i = 0; i < count; ++i) {
    CString item;
    GetLBText(i, item);
    if (item == (text ? text : "")) {
      found = i;
      break;
    }
  }
  SetCurSel(found);
}

namespace {

CString NarrowOf(BSTR text) { return CString(text ? WideToUtf8(text).c_str() : ""); }

// Replaces an owned string field with the text of a list.
void StoreText(BSTR& field, const CString& text) {
  // The field takes over the newly allocated BSTR; the CString's bytes are read as UTF-8, the
  // reverse of NarrowOf.
  ReplaceOwnedString(field, SysAllocString(Utf8ToWide(text.GetString()).c_str()));
}

}  // namespace

// ------------------------------------------------------------------ MPEG Audio
BEGIN_MESSAGE_MAP(CMpegAudioDialog, CDialog)
ON_CBN_SELCHANGE(IDC_MPEG_CHANNEL_MODE, OnChannelModeChange)
ON_CBN_EDITCHANGE(IDC_MPEG_SAMPLE_RATE, OnSampleRateEdit)
END_MESSAGE_MAP()

CMpegAudioDialog::CMpegAudioDialog() : CDialog(IDD_MPEG_AUDIO) {}
CMpegAudioDialog::~CMpegAudioDialog() = default;

// The combo boxes are only attached to their members here; their texts are read one by one in
// OnOK. The four check boxes do exchange values, so they follow UpdateData.
void CMpegAudioDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_MPEG_DEEMPHASIS, m_deEmphasis);
  DDX_Control(dx, IDC_MPEG_BITRATE, m_bitrate);
  DDX_Control(dx, IDC_MPEG_CHANNEL_MODE, m_channelMode);
  DDX_Control(dx, IDC_MPEG_SAMPLE_RATE, m_sampleRate);
  DDX_Check(dx, IDC_MPEG_ERROR_PROTECTION, m_bErrorProtection);
  DDX_Check(dx, IDC_MPEG_ORIGINAL, m_bOriginal);
  DDX_Check(dx, IDC_MPEG_COPYRIGHT, m_bCopyright);
  DDX_Check(dx, IDC_MPEG_PRIVATE, m_bPrivate);
}

BOOL CMpegAudioDialog::OnInitDialog() {
  // The base call attaches the combo boxes, so nothing can be added to them before it.
  CDialog::OnInitDialog();
  static const char* const kRates[] = {"32000", "44100", "48000"};
  static const char* const kModes[] = {"Stereo", "Joint - Stereo", "Dual Channel", "Mono"};
  static const char* const kDeEmphasis[] = {"None", "50/15ms", "CCITT j.17"};
  for (const char* r : kRates) m_sampleRate.AddString(r);
  for (const char* m : kModes) m_channelMode.AddString(m);
  for (const char* d : kDeEmphasis) m_deEmphasis.AddString(d);
  if (m_pSettings) {
    m_sampleRate.SelectText(NarrowOf(m_pSettings->bstrSampleRate));
    m_channelMode.SelectText(NarrowOf(m_pSettings->bstrChannelMode));
    m_deEmphasis.SelectText(NarrowOf(m_pSettings->bstrDeEmphasis));
    m_bErrorProtection = m_pSettings->bErrorProtection;
    m_bOriginal = m_pSettings->bOriginal;
    m_bCopyright = m_pSettings->bCopyright;
    m_bPrivate = m_pSettings->bPrivate;
    // Comes after the mode is selected, because FillBitrates reads the mode from the combo box
    // rather than from the record.
    FillBitrates(m_pSettings->nBitrate);
  } else {
    m_sampleRate.SelectText("");
    m_channelMode.SelectText("");
    m_deEmphasis.SelectText("");
    FillBitrates(0);
  }
  // The base call has already shown the check boxes with their old values; this second transfer
  // shows those copied from the record.
  UpdateData(FALSE);
  return TRUE;
}

// Rebuilds the list for the current mode and selects the wanted rate, or the first entry if the
// new list lacks it. With selector 0, going from Stereo at 448 to Mono gives 32 to 192 in steps of
// 32, so 448 falls back to 32, while 192 would be kept.
void CMpegAudioDialog::FillBitrates(int wanted) {
  m_bitrate.ResetContent();
  CString mode;
  m_channelMode.GetWindowText(mode);
  const bool mono = mode == "Mono";
  // Without a record the selector counts as 0, which gives the evenly spaced lists.
  const LONG selector = m_pSettings ? m_pSettings->nLayer : 0;
  auto add = [this](int value) {
    CString text;
    text.Format("%d", value);
    m_bitrate.AddString(text);
  };
  if (selector == 0) {
    if (mono)
      for (int b = 32; b <= 192; b += 32) add(b);
    else
      for (int b = 64; b <= 448; b += 32) add(b);
  } else if (mono) {
    for (int b = 32; b <= 192; b += 16) add(b);
  } else {
    for (int b : {64, 96, 112, 128, 160, 192, 224, 256, 320, 384}) add(b);
  }
  int chosen = 0;
  for (int i = 0; i < m_bitrate.GetCount(); ++i) {
    CString text;
    m_bitrate.GetLBText(i, text);
    int value = 0;
    if (std::sscanf(text.GetString(), "%d", &value) == 1 && value == wanted) {
      chosen = i;
      break;
    }
  }
  m_bitrate.SetCurSel(chosen);
}

void CMpegAudioDialog::OnChannelModeChange() {
  UpdateData(TRUE);
  CString text;
  m_bitrate.GetWindowText(text);
  int value = 0;
  // The rate on screen is passed back in, so it survives a mode change if the new list has it too.
  // A text that is not a number leaves the list as it was.
  if (std::sscanf(text.GetString(), "%d", &value) == 1) FillBitrates(value);
}

void CMpegAudioDialog::OnSampleRateEdit() {}

void CMpegAudioDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_pSettings) {
    m_pSettings->bErrorProtection = m_bErrorProtection;
    m_pSettings->bOriginal = m_bOriginal;
    m_pSettings->bCopyright = m_bCopyright;
    m_pSettings->bPrivate = m_bPrivate;
    CString text;
    m_deEmphasis.GetWindowText(text);
    StoreText(m_pSettings->bstrDeEmphasis, text);
    m_sampleRate.GetWindowText(text);
    StoreText(m_pSettings->bstrSampleRate, text);
    m_channelMode.GetWindowText(text);
    StoreText(m_pSettings->bstrChannelMode, text);
    // 64 remains if the bitrate text is empty or does not start with a number.
    m_pSettings->nBitrate = 64;
    m_bitrate.GetWindowText(text);
    int value = 0;
    if (!text.IsEmpty() && std::sscanf(text.GetString(), "%d", &value) == 1) m_pSettings->nBitrate = value;
  }
  EndDialog(IDOK);
}

// ------------------------------------------------------------------ MPEG Video
BEGIN_MESSAGE_MAP(CMpegVideoDialog, CDialog)
END_MESSAGE_MAP()

CMpegVideoDialog::CMpegVideoDialog() : CDialog(IDD_MPEG_VIDEO) {}

void CMpegVideoDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_MPEG_VIDEO_BITRATE, m_nBitrate);
}

BOOL CMpegVideoDialog::OnInitDialog() { return CDialog::OnInitDialog(); }

void CMpegVideoDialog::OnOK() {
  // A failed transfer has already told the user, so the dialog just stays open.
  if (!UpdateData(TRUE)) return;
  if (m_nBitrate > 0) {
    EndDialog(IDOK);
    return;
  }
  CString text;
  // By now m_nBitrate holds the rejected value, which the message can quote. The member therefore
  // means something to the caller only after IDOK.
  text.Format(LoadEngineString(16).c_str(), m_nBitrate);
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  if (CWnd* edit = GetDlgItem(IDC_MPEG_VIDEO_BITRATE)) edit->SetFocus();
}
