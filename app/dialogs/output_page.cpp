/*
 * Lets the user choose codecs, image type and streams for an output file, and opens the settings
 * dialogs that go with them. OnInitDialog fills the lists from the engine and selects the names
 * held in the string members; ApplyOutputType then shows and enables the controls that suit the
 * output type, and runs again after each check box click. Save brings the choices back into the
 * members. The engine pointer must be set before the page window is created, since OnInitDialog
 * uses it at once.
 */
#include "output_page.h"

#include "job_records.h"
#include "main_resource.h"
#include "media_engine.h"

#include "mpeg_dialogs.h"
#include "pcm_format_dialog.h"
#include "video_advanced_dialog.h"

#include <algorithm>
#include <cstdlib>

namespace {
const char* const kUncompressedVideo = "Uncompressed (RGB)";
// Both the first entry of the audio list and the text OnAudioFormatOptions compares with to choose
// the PCM dialog, so both uses must share this constant.
const char* const kUncompressedAudio = "No compressed (PCM)";
// Stands in for the list selection when the output is MP3, because the audio codec list is hidden
// then.
const char* const kMp3Codec = "MPEG Layer-3";

// The last item equal to the name (byte-wise), or -1.
int LastMatch(CComboBox& list, const CString& name) {
  // With duplicates the later one wins: looking for A in A, B, A gives 2. Callers clamp the -1 of
  // a missing name to 0, the first entry.
  int found = -1;
  for (int i = 0; i < list.GetCount(); ++i) {
    CString text;
    list.GetLBText(i, text);
    if (text == name) found = i;
  }
  return found;
}
}  // namespace

BEGIN_MESSAGE_MAP(COutputPage, CDialog)
  ON_BN_CLICKED(IDC_CREATE_THUMBNAIL, OnOptionChange)
  ON_BN_CLICKED(IDC_INCLUDE_AUDIO, OnOptionChange)
  ON_BN_CLICKED(IDC_INCLUDE_VIDEO, OnOptionChange)
  ON_BN_CLICKED(IDC_THUMBNAIL_ADVANCED, OnThumbnailAdvanced)
  ON_BN_CLICKED(IDC_VIDEO_ADVANCED, OnVideoAdvanced)
  ON_BN_CLICKED(IDC_VIDEO_FORMAT_OPTIONS, OnVideoFormatOptions)
  ON_BN_CLICKED(IDC_AUDIO_FORMAT_OPTIONS, OnAudioFormatOptions)
END_MESSAGE_MAP()

COutputPage::COutputPage() : CDialog(IDD_OUTPUT_PAGE) {}

COutputPage::~COutputPage() = default;

// Enter inside a page comes as IDOK without a control; it must not end the page.
BOOL COutputPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDOK && lParam == 0) return TRUE;
  return CDialog::OnCommand(wParam, lParam);
}

// The codec, layer and image lists are not exchanged here. Save reads them separately, so
// UpdateData alone does not refresh their members.
void COutputPage::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Check(dx, IDC_INCLUDE_AUDIO, m_bIncludeAudio);
  DDX_Check(dx, IDC_CREATE_THUMBNAIL, m_bCreateThumbnail);
  DDX_Check(dx, IDC_INCLUDE_VIDEO, m_bIncludeVideo);
  DDX_CBIndex(dx, IDC_MPEG1_LIST, m_nMpegVideoIndex);
  DDX_CBIndex(dx, IDC_MP3_LIST, m_nMp3Index);
}

BOOL COutputPage::OnInitDialog() {
  CDialog::OnInitDialog();
  CComboBox* video = static_cast<CComboBox*>(GetDlgItem(IDC_VIDEO_CODEC));
  CComboBox* audio = static_cast<CComboBox*>(GetDlgItem(IDC_AUDIO_CODEC));
  CComboBox* layer = static_cast<CComboBox*>(GetDlgItem(IDC_MPEG_LAYER));
  CComboBox* images = static_cast<CComboBox*>(GetDlgItem(IDC_IMAGE_ENCODER));

  m_pEngine->LoadVideoCompressors();
  // Added before the engine's entries so that it is item 0, which is where a stored codec that is
  // no longer installed ends up.
  video->AddString(kUncompressedVideo);
  for (const auto& entry : m_pEngine->m_videoCompressors) video->AddString(entry->strName.c_str());
  video->SetCurSel(std::max(LastMatch(*video, m_strVideoCodec), 0));

  m_pEngine->LoadAudioCompressors();
  audio->AddString(kUncompressedAudio);
  for (const auto& entry : m_pEngine->m_audioCompressors) audio->AddString(entry->strName.c_str());
  audio->SetCurSel(std::max(LastMatch(*audio, m_strAudioCodec), 0));

  layer->AddString("MPEG Layer - 1");
  layer->AddString("MPEG Layer - 2");
  // nLayer is the list index, not the layer number: 0 selects "MPEG Layer - 1" and 1 selects "MPEG
  // Layer - 2".
  layer->SetCurSel(static_cast<int>(m_pEngine->m_mpegAudioSettings.nLayer));

  m_pEngine->LoadImageEncoders();
  for (const auto& entry : m_pEngine->m_imageEncoders) images->AddString(entry->strFormat.c_str());
  // This list has no fixed first entry. If the engine offers no encoders, nothing is selected and
  // SelectedText returns an empty string.
  images->SetCurSel(std::max(LastMatch(*images, m_strImageType), 0));

  // Set before UpdateData, which selects list items by these indices, so both lists open on their
  // first entry whatever the members held before.
  m_nMpegVideoIndex = 0;
  m_nMp3Index = 0;
  UpdateData(FALSE);
  return TRUE;
}

// Left empty so that Escape does not reach CDialog::OnCancel, which would end the page.
void COutputPage::OnCancel() {}

// A missing control and a list without a selection both give an empty string, so callers need just
// one test.
CString COutputPage::SelectedText(int listId) const {
  CString text;
  CComboBox* list = static_cast<CComboBox*>(GetDlgItem(listId));
  const int index = list ? list->GetCurSel() : CB_ERR;
  if (index != CB_ERR) list->GetLBText(index, text);
  return text;
}

// The control must exist on this page, as the pointer is used without a test.
void COutputPage::Enable(int id, BOOL enable) { GetDlgItem(id)->EnableWindow(enable ? TRUE : FALSE); }

void COutputPage::Show(int id, BOOL show) { GetDlgItem(id)->ShowWindow(show ? SW_SHOW : SW_HIDE); }

void COutputPage::ApplyOutputType(int kind) {
  // Takes in the user's latest ticks first. The cases below may then override them, and the
  // exchange at the end writes the result back to the check boxes.
  UpdateData(TRUE);
  m_nKind = kind;
  // Whether the source has a picture and sound at all. Without an engine both count as missing,
  // which disables the controls that depend on them.
  const BOOL V = m_pEngine && m_pEngine->m_bSourceHasVideo;
  const BOOL A = m_pEngine && m_pEngine->m_bSourceHasAudio;
  switch (kind) {
    case OUTPUT_AVI: {
      // An AVI always includes video, so the box is ticked here and locked below. Audio stays a
      // choice.
      m_bIncludeVideo = 1;
      const BOOL Au = m_bIncludeAudio, Th = m_bCreateThumbnail;
      Enable(IDC_INCLUDE_VIDEO, FALSE);
      Show(IDC_VIDEO_CODEC, TRUE), Enable(IDC_VIDEO_CODEC, V);
      Show(IDC_MPEG1_LIST, FALSE), Enable(IDC_MPEG1_LIST, V);
      Enable(IDC_VIDEO_FORMAT_OPTIONS, V);
      Enable(IDC_VIDEO_ADVANCED, V);
      Enable(IDC_INCLUDE_AUDIO, A);
      // Needs both a source with sound and a ticked box: for a silent source A is 0, so the list
      // is disabled even when audio is ticked.
      Show(IDC_AUDIO_CODEC, TRUE), Enable(IDC_AUDIO_CODEC, A && Au);
      Show(IDC_MPEG_LAYER, FALSE), Enable(IDC_MPEG_LAYER, A && Au);
      Show(IDC_MP3_LIST, FALSE);
      Enable(IDC_AUDIO_FORMAT_OPTIONS, A && Au);
      Enable(IDC_CREATE_THUMBNAIL, V);
      Enable(IDC_IMAGE_ENCODER, V && Th);
      Enable(IDC_THUMBNAIL_ADVANCED, V && Th);
      break;
    }
    case OUTPUT_MP3:
    case OUTPUT_WAV: {
      // Audio-only output overwrites the ticks instead of just disabling them. They are not
      // remembered: after WAV, going back to MPEG-1 finds video and thumbnail off and audio on.
      m_bIncludeAudio = 1;
      m_bIncludeVideo = 0;
      m_bCreateThumbnail = 0;
      const BOOL Au = m_bIncludeAudio;
      const BOOL mp3 = kind == OUTPUT_MP3;
      Enable(IDC_INCLUDE_VIDEO, FALSE);
      Show(IDC_VIDEO_CODEC, FALSE), Enable(IDC_VIDEO_CODEC, FALSE);
      // Shown but disabled, it fills the place of the hidden codec list.
      Show(IDC_MPEG1_LIST, TRUE), Enable(IDC_MPEG1_LIST, FALSE);
      Enable(IDC_VIDEO_FORMAT_OPTIONS, FALSE);
      Enable(IDC_VIDEO_ADVANCED, FALSE);
      Enable(IDC_INCLUDE_AUDIO, FALSE);
      Show(IDC_AUDIO_CODEC, !mp3), Enable(IDC_AUDIO_CODEC, A && Au);
      Show(IDC_MPEG_LAYER, FALSE), Enable(IDC_MPEG_LAYER, A && Au);
      Show(IDC_MP3_LIST, mp3);
      // For WAV the list is hidden, so its enabled state does not matter and is left alone.
      if (mp3) Enable(IDC_MP3_LIST, A && Au);
      Enable(IDC_AUDIO_FORMAT_OPTIONS, A && Au);
      Enable(IDC_CREATE_THUMBNAIL, FALSE);
      Enable(IDC_IMAGE_ENCODER, FALSE);
      Enable(IDC_THUMBNAIL_ADVANCED, FALSE);
      break;
    }
    case OUTPUT_MPEG1: {
      // Here video can be left out, so each video and thumbnail control also depends on its box.
      // With a video source, thumbnail ticked and video unticked, the image list gets 1 && 1 && 0
      // and is disabled.
      const BOOL Vi = m_bIncludeVideo, Au = m_bIncludeAudio, Th = m_bCreateThumbnail;
      Enable(IDC_INCLUDE_VIDEO, V);
      Show(IDC_VIDEO_CODEC, FALSE), Enable(IDC_VIDEO_CODEC, V && Vi);
      Show(IDC_MPEG1_LIST, TRUE), Enable(IDC_MPEG1_LIST, V && Vi);
      Enable(IDC_VIDEO_FORMAT_OPTIONS, V && Vi);
      Enable(IDC_VIDEO_ADVANCED, V && Vi);
      Enable(IDC_INCLUDE_AUDIO, A);
      Show(IDC_AUDIO_CODEC, FALSE), Enable(IDC_AUDIO_CODEC, A && Au);
      Show(IDC_MPEG_LAYER, TRUE), Enable(IDC_MPEG_LAYER, A && Au);
      Show(IDC_MP3_LIST, FALSE);
      Enable(IDC_AUDIO_FORMAT_OPTIONS, A && Au);
      Enable(IDC_CREATE_THUMBNAIL, V && Vi);
      Enable(IDC_IMAGE_ENCODER, V && Th && Vi);
      Enable(IDC_THUMBNAIL_ADVANCED, V && Th && Vi);
      break;
    }
    default:
      return;
  }
  UpdateData(FALSE);
}

void COutputPage::OnOptionChange() { ApplyOutputType(m_nKind); }

// Reads every list whether it is visible or not, so the choice made for one output type is kept
// while another is active.
void COutputPage::Save() {
  UpdateData(TRUE);
  m_strVideoCodec = SelectedText(IDC_VIDEO_CODEC);
  m_strAudioCodec = SelectedText(IDC_AUDIO_CODEC);
  m_strImageType = SelectedText(IDC_IMAGE_ENCODER);
  if (CComboBox* layer = static_cast<CComboBox*>(GetDlgItem(IDC_MPEG_LAYER)); layer && m_pEngine)
    m_pEngine->m_mpegAudioSettings.nLayer = layer->GetCurSel();
}

void COutputPage::OnVideoFormatOptions() {
  if (m_nKind == OUTPUT_AVI) {
    m_strVideoCodec = SelectedText(IDC_VIDEO_CODEC);
    // Nothing is selected, so there is no codec whose options could be shown.
    if (m_strVideoCodec.IsEmpty()) return;
    m_pEngine->ShowVideoFormatOptions(m_strVideoCodec.str());
  } else if (m_nKind == OUTPUT_MPEG1) {
    m_pEngine->ShowVideoFormatOptions("MPEG-1");
  }
}

void COutputPage::OnAudioFormatOptions() {
  // Must come first: it refreshes m_strAudioCodec, tested below, and the layer in the engine
  // settings that the MPEG dialog works on.
  Save();
  if (m_nKind == OUTPUT_AVI || m_nKind == OUTPUT_MP3 || m_nKind == OUTPUT_WAV) {
    const CString codec = m_nKind == OUTPUT_MP3 ? CString(kMp3Codec) : m_strAudioCodec;
    if (codec == kUncompressedAudio) {
      // A reference into the engine, so the assignments after IDOK take effect there directly. The
      // dialog edits its own copies, and Cancel leaves the settings alone.
      tag_PcmFormatSettings& pcm = m_pEngine->m_pcmFormatSettings;
      CPcmFormatDialog dialog;
      dialog.m_nRateIndex = pcm.nRateIndex;
      dialog.m_nPrecisionIndex = pcm.nPrecision;
      dialog.m_nChannelsIndex = pcm.nChannels;
      // The source's rate, channels and sample size are only passed in and are not read back.
      dialog.m_nSourceRate = m_pEngine->m_nSourceSampleRate;
      dialog.m_nSourceChannels = m_pEngine->m_nSourceChannels;
      dialog.m_nSourceBytesPerSample = m_pEngine->m_nSourceBytesPerSample;
      if (dialog.DoModal() == IDOK) {
        pcm.nRateIndex = dialog.m_nRateIndex;
        pcm.nPrecision = dialog.m_nPrecisionIndex;
        pcm.nChannels = dialog.m_nChannelsIndex;
      }
    } else {
      m_pEngine->ShowAudioFormatOptions(codec.str());
    }
  } else if (m_nKind == OUTPUT_MPEG1) {
    CMpegAudioDialog dialog;
    // Unlike the PCM dialog this one gets the engine's settings by pointer, so nothing is copied
    // back after it closes.
    dialog.m_pSettings = &m_pEngine->m_mpegAudioSettings;
    dialog.DoModal();
  }
}

void COutputPage::OnVideoAdvanced() {
  UpdateData(TRUE);
  CWnd* parent = GetParent();
  // The dialog looks up the source path in this same parent, so without the control there is
  // nothing to open it on.
  if (!parent || !parent->GetDlgItem(IDC_SOURCE)) return;
  CString source;
  parent->GetDlgItemText(IDC_SOURCE, source);
  m_pEngine->ProbeVideoSize(source.str());
  tag_ResizeSettings& resize = m_pEngine->m_resizeSettings;
  tag_ColourSettings& colour = m_pEngine->m_colourSettings;
  CVideoAdvancedDialog dialog(parent);  // its Resize page reads the source from the main dialog
  dialog.m_strWidth.Format("%d", static_cast<int>(resize.nWidth));
  dialog.m_strHeight.Format("%d", static_cast<int>(resize.nHeight));
  // The resize switch is a member of this page, while the crop switch is part of the engine's
  // resize settings.
  dialog.m_bResize = m_bResize;
  dialog.m_nResizeMode = resize.nMode;
  dialog.m_nInputDepth = colour.nInputIndex;
  dialog.m_nOutputDepth = colour.nOutputIndex;
  dialog.m_nCropLeft = resize.nCropLeft;
  dialog.m_nCropTop = resize.nCropTop;
  dialog.m_nCropRight = resize.nCropRight;
  dialog.m_nCropBottom = resize.nCropBottom;
  dialog.m_bUseCrop = resize.bCrop;
  // The crop rectangle can differ after IDOK even if the user never touched it, because the Resize
  // page replaces one that does not fit the source.
  if (dialog.DoModal() == IDOK) {
    // The dialog holds sizes as text, so "640" becomes 640 again here. atoi reads leading digits
    // only and gives 0 when there are none.
    resize.nWidth = std::atoi(dialog.m_strWidth);
    resize.nHeight = std::atoi(dialog.m_strHeight);
    m_bResize = dialog.m_bResize;
    resize.nMode = dialog.m_nResizeMode;
    colour.nInputIndex = dialog.m_nInputDepth;
    colour.nOutputIndex = dialog.m_nOutputDepth;
    resize.nCropLeft = dialog.m_nCropLeft;
    resize.nCropTop = dialog.m_nCropTop;
    resize.nCropRight = dialog.m_nCropRight;
    resize.nCropBottom = dialog.m_nCropBottom;
    resize.bCrop = dialog.m_bUseCrop;
  }
}

void COutputPage::OnThumbnailAdvanced() {
  // Refreshes just the image type, the one member the call below needs. The source stays empty if
  // the parent or its control is missing.
  m_strImageType = SelectedText(IDC_IMAGE_ENCODER);
  CString source;
  if (CWnd* parent = GetParent(); parent && parent->GetDlgItem(IDC_SOURCE)) parent->GetDlgItemText(IDC_SOURCE, source);
  m_pEngine->ShowImageSettings(m_strImageType.str(), source.str(), TRUE);
}
