/*
 * Lets the user pick rate, precision and channels from three radio groups and shows the resulting
 * byte rate and caption at once. Each click passes through OnRadio, which reads the buttons, has
 * UpdateFormat work out the format and writes the byte rate back. The caller sets the source's
 * values before opening the dialog, since they label the "No change" buttons and stand in for
 * unchecked groups.
 */
#include "pcm_format_dialog.h"

#include "options_resource.h"

// One handler serves the whole id range, so a radio button with an id outside these two bounds
// would not refresh the byte rate.
BEGIN_MESSAGE_MAP(CPcmFormatDialog, CDialog)
ON_CONTROL_RANGE(BN_CLICKED, IDC_PCM_PRECISION_NO_CHANGE, IDC_PCM_48000, OnRadio)
END_MESSAGE_MAP()

CPcmFormatDialog::CPcmFormatDialog() : CDialog(IDD_PCM_FORMAT) {}
CPcmFormatDialog::~CPcmFormatDialog() = default;

int CPcmFormatDialog::RateOfIndex(int index) {
  static const int kRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 41000, 44100, 48000};
  // Index 1 gives 8000 and index 9 gives 48000; 0 and -1 give 0, which UpdateFormat takes as a cue
  // to use the source's rate.
  return index >= 1 && index <= 9 ? kRates[index - 1] : 0;
}

void CPcmFormatDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Radio(dx, IDC_PCM_RATE_NO_CHANGE, m_nRateIndex);
  DDX_Radio(dx, IDC_PCM_PRECISION_NO_CHANGE, m_nPrecisionIndex);
  DDX_Radio(dx, IDC_PCM_CHANNELS_NO_CHANGE, m_nChannelsIndex);
  DDX_Text(dx, IDC_PCM_AVG_BYTES, m_strAverageBytes);
}

BOOL CPcmFormatDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // Shows the byte rate and caption for the initial choice before any click; the id argument is
  // ignored.
  OnRadio(0);
  CString text;
  text.Format("No change: %d Hz", m_nSourceRate);
  SetDlgItemText(IDC_PCM_RATE_NO_CHANGE, text);
  text.Format("No change: %d-bit", 8 * m_nSourceBytesPerSample);
  SetDlgItemText(IDC_PCM_PRECISION_NO_CHANGE, text);
  text.Format("No change: %s", m_nSourceChannels == 1 ? "Mono" : "Stereo");
  SetDlgItemText(IDC_PCM_CHANNELS_NO_CHANGE, text);
  return TRUE;
}

void CPcmFormatDialog::OnRadio(UINT) {
  // Reading comes first because it also loads the old byte rate text into m_strAverageBytes, which
  // the next line replaces.
  UpdateData(TRUE);
  m_strAverageBytes.Format("%d", UpdateFormat());
  UpdateData(FALSE);
}

int CPcmFormatDialog::UpdateFormat() {
  // An index without a table entry (none checked) shows the source's value,
  // as the conversion keeps it.
  const int channels = m_nChannelsIndex >= 1 && m_nChannelsIndex <= 2 ? m_nChannelsIndex : m_nSourceChannels;
  // The index doubles as the number of bytes per sample, 1 for 8-bit and 2 for 16-bit, just as the
  // channel index doubles as the channel count.
  const int bytes = m_nPrecisionIndex >= 1 && m_nPrecisionIndex <= 2 ? m_nPrecisionIndex : m_nSourceBytesPerSample;
  const int rate = RateOfIndex(m_nRateIndex) ? RateOfIndex(m_nRateIndex) : m_nSourceRate;
  CString caption;
  caption.Format("PCM Format - %dHz, %d bit, %s", rate, 8 * bytes, channels == 1 ? "Mono" : "Stereo");
  SetWindowText(caption);
  // For 44100 Hz, 16-bit stereo this is 44100 * 2 * 2 = 176400 bytes per second.
  return rate * bytes * channels;
}
