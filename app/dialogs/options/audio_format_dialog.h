// Lists the codec catalogue's formats for one audio compressor's format tag.
#pragma once

#include "media_engine.h"

#include <mfc/mfc.h>

class CAudioFormatDialog : public CDialog {
public:
  CAudioFormatDialog();
  ~CAudioFormatDialog() override;

  tag_CompressorEntry* m_pEntry = nullptr;  // may be null: nothing is listed
  CMediaEngine* m_pEngine = nullptr;
  int m_nChosenIndex = 0;                   // `AudioPos`, in and out
  CListBox m_formats;                       // 1043
  CString m_strFormatTag;                   // 1047
  CString m_strGranularity;                 // 1050
  CString m_strDataRate;                    // 1049
  CString m_strBlockSize;                   // 1048

  // Same in cbSize, rate, block, channels, rate, bits and tag; both present.
  static BOOL SameFormat(const WAVEFORMATEX* a, const WAVEFORMATEX* b);

protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  int GetCompressorFormatTag();
  afx_msg void OnFormatChange();
  void ShowFormatInfo();
  DECLARE_MESSAGE_MAP()
};
