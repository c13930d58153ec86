// The standard compression properties of a video compressor filter, through
// IAMVideoCompression on its output pin. Nothing is stored in the settings.
#pragma once

#include <dshow/dshow.h>
#include <mfc/mfc.h>

class CCompressionSettingsDialog : public CDialog {
public:
  CCompressionSettingsDialog();
  ~CCompressionSettingsDialog() override;

  IBaseFilter* m_pFilter = nullptr;                // set by the caller, not held
  IAMVideoCompression* m_pCompression = nullptr;   // released by the destructor
  CSliderCtrl m_quality;                           // 1017, 0 .. 10000
  int m_nKeyFrameRate = 0;                         // 1000
  int m_nPFramesPerKey = 0;                        // 1001
  double m_dQuality = 0.0;
  UINT m_nWindowSize = 0;                          // 1004, low 32 bits
  CString m_strQuality;                            // 1016, "%.4f"

  // The filter's first output pin with a reference, or null.
  static IPin* FindOutputPin(IBaseFilter* filter);

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnQualitySlider(NMHDR* nm, LRESULT* result);
  afx_msg void OnSliderOutOfMemory(NMHDR* nm, LRESULT* result);
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()
};
