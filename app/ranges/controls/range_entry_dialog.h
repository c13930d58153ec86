// Edits one range of the ranges grid editor as hours, minutes, seconds and
// milliseconds of its begin and its end.
#pragma once

#include "controls_resource.h"
#include "format_base.h"

#include <mfc/mfc.h>

class CRangeEntryDialog : public CDialog, public CFormatBase {
public:
  explicit CRangeEntryDialog(CWnd* parent = nullptr) : CDialog(IDD_RANGE_ENTRY, parent) {}

  CString m_beginText;
  CString m_endText;
  int m_nBeginHours = 0;
  int m_nEndHours = 0;
  int m_nBeginMinutes = 0;
  int m_nEndMinutes = 0;
  int m_nBeginMSeconds = 0;
  int m_nEndMSeconds = 0;
  int m_nBeginSeconds = 0;
  int m_nEndSeconds = 0;

  BOOL OnInitDialog() override;
  void OnOK() override;

protected:
  void DoDataExchange(CDataExchange* dx) override;

  DECLARE_MESSAGE_MAP()
};
