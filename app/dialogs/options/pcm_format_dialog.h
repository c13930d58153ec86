// The PCM format the audio chain converts to: rate, precision and channels,
// each with "No change" (index 0) keeping the source's value.
#pragma once

#include <mfc/mfc.h>

class CPcmFormatDialog : public CDialog {
public:
  CPcmFormatDialog();
  ~CPcmFormatDialog() override;

  int m_nRateIndex = -1;       // 0 no change, 1..9 8000 .. 48000 Hz
  int m_nPrecisionIndex = -1;  // 0 no change, 1 8-bit, 2 16-bit
  int m_nChannelsIndex = -1;   // 0 no change, 1 mono, 2 stereo
  CString m_strAverageBytes;   // 1062, display only
  int m_nSourceRate = 0;
  int m_nSourceBytesPerSample = 0;
  int m_nSourceChannels = 0;

  // The rate an index selects, or 0 for an index outside 1..9.
  static int RateOfIndex(int index);

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  afx_msg void OnRadio(UINT id);
  int UpdateFormat();
  DECLARE_MESSAGE_MAP()
};
