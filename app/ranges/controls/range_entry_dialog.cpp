/*
 * Lets the user edit a begin and an end time as separate number fields. The caller sets the two
 * texts before DoModal; they are split into fields when the dialog opens and put together again on
 * OK. The caller should take the texts only after IDOK, because they are rewritten before the
 * order of the two times is checked.
 */
#include "range_entry_dialog.h"

#include <cstdio>

namespace {

constexpr UINT kBeginAfterEndString = 12;   // "First value has to be less that End value."
constexpr UINT kBeginBelowZeroString = 13;  // "Beginning of range should be greater or equal to zero."

// "%d:%d:%d.%d"; fields the text does not hold stay as they are (0).
void ReadFields(const CString& text, int& hours, int& minutes, int& seconds, int& milliseconds) {
  // The digits after the point are read as a whole number, so ".050" gives 50 milliseconds.
  std::sscanf(text.GetString(), "%d:%d:%d.%d", &hours, &minutes, &seconds, &milliseconds);
}

// For example, 1:02:03.500 gives 3600 + 120 + 3 + 0.5 = 3723.5.
double ToSeconds(int hours, int minutes, int seconds, int milliseconds) {
  return hours * 3600.0 + minutes * 60.0 + seconds + milliseconds * 0.001;
}

}  // namespace

BEGIN_MESSAGE_MAP(CRangeEntryDialog, CDialog)
END_MESSAGE_MAP()

void CRangeEntryDialog::DoDataExchange(CDataExchange* dx) {
  // Each range check directly follows the exchange of its own field, since a failed check returns
  // the focus to the control exchanged last.
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_BEGIN_HOURS, m_nBeginHours);
  DDV_MinMaxInt(dx, m_nBeginHours, 0, 24);
  DDX_Text(dx, IDC_END_HOURS, m_nEndHours);
  DDV_MinMaxInt(dx, m_nEndHours, 0, 24);
  DDX_Text(dx, IDC_BEGIN_MINUTES, m_nBeginMinutes);
  DDV_MinMaxInt(dx, m_nBeginMinutes, 0, 59);
  DDX_Text(dx, IDC_END_MINUTES, m_nEndMinutes);
  DDV_MinMaxInt(dx, m_nEndMinutes, 0, 59);
  DDX_Text(dx, IDC_BEGIN_MSECONDS, m_nBeginMSeconds);
  DDV_MinMaxInt(dx, m_nBeginMSeconds, 0, 999);
  DDX_Text(dx, IDC_END_MSECONDS, m_nEndMSeconds);
  DDV_MinMaxInt(dx, m_nEndMSeconds, 0, 999);
  DDX_Text(dx, IDC_BEGIN_SECONDS, m_nBeginSeconds);
  DDV_MinMaxInt(dx, m_nBeginSeconds, 0, 59);
  DDX_Text(dx, IDC_END_SECONDS, m_nEndSeconds);
  DDV_MinMaxInt(dx, m_nEndSeconds, 0, 59);
}

BOOL CRangeEntryDialog::OnInitDialog() {
  // The fields must be filled before the base call, which copies them into the controls.
  ReadFields(m_beginText, m_nBeginHours, m_nBeginMinutes, m_nBeginSeconds, m_nBeginMSeconds);
  ReadFields(m_endText, m_nEndHours, m_nEndMinutes, m_nEndSeconds, m_nEndMSeconds);
  return CDialog::OnInitDialog();
}

void CRangeEntryDialog::OnOK() {
  // A field that fails its check has already been reported, and the dialog stays open.
  if (!UpdateData(TRUE)) return;
  m_endText.Format("%.2d:%.2d:%.2d.%.3d", m_nEndHours, m_nEndMinutes, m_nEndSeconds, m_nEndMSeconds);
  m_beginText.Format("%.2d:%.2d:%.2d.%.2d", m_nBeginHours, m_nBeginMinutes, m_nBeginSeconds, m_nBeginMSeconds);
  const double begin = ToSeconds(m_nBeginHours, m_nBeginMinutes, m_nBeginSeconds, m_nBeginMSeconds);
  const double end = ToSeconds(m_nEndHours, m_nEndMinutes, m_nEndSeconds, m_nEndMSeconds);
  // Equal times pass, so a range of zero length is accepted.
  if (begin > end) {
    AfxMessageBox(kBeginAfterEndString, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (begin < 0) {
    AfxMessageBox(kBeginBelowZeroString, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  EndDialog(IDOK);
}
