// The MPEG Audio and MPEG Video parameter dialogs.
#pragma once

#include "option_records.h"

#include <mfc/mfc.h>

// A drop-down list that selects an item by its exact text.
class CTextComboBox : public CComboBox {
public:
  // Index 0 when no item has that text (also for an empty list).
  void SelectText(LPCSTR text);
};

// Edits the record it is given; writes it only on OK.
class CMpegAudioDialog : public CDialog {
public:
  CMpegAudioDialog();
  ~CMpegAudioDialog() override;

  CTextComboBox m_deEmphasis;   // 1008
  CTextComboBox m_bitrate;      // 1007
  CTextComboBox m_channelMode;  // 1006
  CTextComboBox m_sampleRate;   // 1005
  int m_bErrorProtection = 0;
  int m_bOriginal = 0;
  int m_bCopyright = 0;
  int m_bPrivate = 0;
  tag_MpegAudioSettings* m_pSettings = nullptr;  // set by the caller

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnChannelModeChange();
  afx_msg void OnSampleRateEdit();
  void FillBitrates(int wanted);
  DECLARE_MESSAGE_MAP()
};

// The video bitrate in bytes per second; the caller stores m_nBitrate on IDOK.
class CMpegVideoDialog : public CDialog {
public:
  CMpegVideoDialog();
  int m_nBitrate = 0;

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  DECLARE_MESSAGE_MAP()
};
