// The main dialog's child page for AVI, MP3, WAV and MPEG output: which
// streams go in, the codecs, the MPEG audio layer and the thumbnail format.
#pragma once

#include <mfc/mfc.h>

class CMediaEngine;

class COutputPage : public CDialog {
public:
  COutputPage();
  ~COutputPage() override;

  // Called by the main dialog: the output kind to lay the page out for, and
  // the page's controls into its members (codec names as the lists show them).
  void ApplyOutputType(int kind);
  void Save();

  int m_bIncludeAudio = 0;     // `Audio`, 1011
  int m_bCreateThumbnail = 0;  // `Image`, 1018
  int m_bIncludeVideo = 0;     // `Video`, 1060
  int m_nMpegVideoIndex = -1;  // 1009, always 0 once created
  int m_nMp3Index = -1;        // 1017, always 0 once created
  CString m_strVideoCodec;     // `VideoCompressor`, text of 1005
  CString m_strAudioCodec;     // `AudioCompressor`, text of 1013
  CString m_strImageType;      // `ImageType`, text of 1014
  int m_bResize = 0;           // `Resize`, edited in the Video Advanced dialog
  CMediaEngine* m_pEngine = nullptr;
  int m_nKind = -1;            // the output kind last applied

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;

  afx_msg void OnOptionChange();
  afx_msg void OnThumbnailAdvanced();
  afx_msg void OnVideoAdvanced();
  afx_msg void OnVideoFormatOptions();
  afx_msg void OnAudioFormatOptions();

private:
  // The text of a list's selected item, empty without a selection.
  CString SelectedText(int listId) const;
  void Enable(int id, BOOL enable);
  void Show(int id, BOOL show);
  DECLARE_MESSAGE_MAP()
};
