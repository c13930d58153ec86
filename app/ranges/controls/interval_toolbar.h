// The Ranges dialog's main toolbar, with the drop-down list of grab intervals
// between two of its buttons.
#pragma once

#include <mfc/mfc.h>

#ifndef IDC_INTERVAL_COMBO
#define IDC_INTERVAL_COMBO 100114
#endif

class CIntervalToolBar : public CToolBarCtrl {
public:
  static constexpr int kIntervalCount = 12;

  CIntervalToolBar();
  ~CIntervalToolBar() override;

  // Once, after the toolbar window and its buttons exist.
  void CreateIntervalCombo();
  void FillIntervals(LONGLONG frameDuration, LONGLONG length);
  LONGLONG GetInterval() const;
  int IsTimeBased() const;
  int IsAllSelected() const;
  int GetCurSel() const;
  int GetCount() const;
  int SetCurSel(int index);

  CComboBox& Combo() { return m_intervalCombo; }
  LONGLONG IntervalAt(int tableIndex) const { return m_intervals[tableIndex]; }

protected:
  afx_msg void OnIntervalSelChange();

  CComboBox m_intervalCombo;
  LONGLONG m_intervals[kIntervalCount] = {};
  CFont m_comboFont;

  DECLARE_MESSAGE_MAP()
};
