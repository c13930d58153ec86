/*
 * Edits a compressor's key frame rate, P-frames, quality and window size through the interface
 * found on its output pin. OnInitDialog loads the values whose capability flag is set and disables
 * the controls of the others; OnOK writes back under the same flags. Quality is a fraction on the
 * interface and a whole number of ten-thousandths on the slider. The caller sets m_pFilter before
 * the dialog opens.
 */
#include "compression_settings_dialog.h"

#include "options_resource.h"

#ifndef NM_OUTOFMEMORY
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#endif
#ifndef NM_RELEASEDCAPTURE
#define NM_RELEASEDCAPTURE (NM_FIRST - 16)
#endif

// Thumb release and custom draw share one handler, so the number follows the thumb both during and
// after a drag.
BEGIN_MESSAGE_MAP(CCompressionSettingsDialog, CDialog)
ON_NOTIFY(NM_RELEASEDCAPTURE, IDC_QUALITY_SLIDER, OnQualitySlider)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_QUALITY_SLIDER, OnQualitySlider)
ON_NOTIFY(NM_OUTOFMEMORY, IDC_QUALITY_SLIDER, OnSliderOutOfMemory)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

CCompressionSettingsDialog::CCompressionSettingsDialog() : CDialog(IDD_COMPRESSION_SETTINGS) {}

CCompressionSettingsDialog::~CCompressionSettingsDialog() {
  if (m_pCompression) m_pCompression->Release();
}

void CCompressionSettingsDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_QUALITY_SLIDER, m_quality);
  DDX_Text(dx, IDC_KEYFRAME, m_nKeyFrameRate);
  DDX_Text(dx, IDC_PFRAMES, m_nPFramesPerKey);
  DDX_Text(dx, IDC_WINDOW_SIZE, m_nWindowSize);
  DDX_Text(dx, IDC_QUALITY_TEXT, m_strQuality);
}

// Pins that are not outputs are released as the loop passes them. The one returned keeps its
// reference, which the caller must release.
IPin* CCompressionSettingsDialog::FindOutputPin(IBaseFilter* filter) {
  if (!filter) return nullptr;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  IPin* found = nullptr;
  IPin* pin = nullptr;
  // Testing found before Next stops the search without fetching, and having to release, one more
  // pin.
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) found = pin;
    else pin->Release();
  }
  pins->Release();
  return found;
}

namespace {

// The strings and defaults are fetched only because GetInfo returns them together with the flags.
// A failure counts as no capabilities, so OnInitDialog disables all four controls and OnOK writes
// nothing.
LONG Capabilities(IAMVideoCompression* compression) {
  WCHAR version[255] = {}, description[255] = {};
  int versionSize = 255, descriptionSize = 255;
  LONG keyFrames = 0, pFrames = 0, capabilities = 0;
  double quality = 0;
  if (FAILED(compression->GetInfo(version, &versionSize, description, &descriptionSize, &keyFrames, &pFrames,
                                  &quality, &capabilities)))
    return 0;
  return capabilities;
}

}  // namespace

BOOL CCompressionSettingsDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  IPin* pin = FindOutputPin(m_pFilter);
  if (pin) {
    void* compression = nullptr;
    // The interface holds its own reference, so the pin can be released at the end of this method
    // while m_pCompression lives on.
    if (SUCCEEDED(pin->QueryInterface(IID_IAMVideoCompression, &compression)))
      m_pCompression = static_cast<IAMVideoCompression*>(compression);
  }
  if (m_pCompression) {
    const LONG caps = Capabilities(m_pCompression);
    if (caps & CompressionCaps_CanKeyFrame) {
      LONG value = 0;
      m_pCompression->get_KeyFrameRate(&value);
      m_nKeyFrameRate = value;
    } else {
      GetDlgItem(IDC_KEYFRAME)->EnableWindow(FALSE);
    }
    if (caps & CompressionCaps_CanBFrame) {
      LONG value = 0;
      m_pCompression->get_PFramesPerKeyFrame(&value);
      m_nPFramesPerKey = value;
    } else {
      GetDlgItem(IDC_PFRAMES)->EnableWindow(FALSE);
    }
    if (caps & CompressionCaps_CanQuality) {
      m_pCompression->get_Quality(&m_dQuality);
      // The slider works in whole numbers, so a quality of 0.75 becomes position 7500 and is read
      // back as 7500 * 0.0001.
      m_quality.SetRange(0, 10000, FALSE);
      m_quality.SendMessage(TBM_SETPOS, TRUE, static_cast<LPARAM>(m_dQuality * 10000));
      m_strQuality.Format("%.4f", m_dQuality);
    } else {
      m_quality.EnableWindow(FALSE);
    }
    if (caps & CompressionCaps_CanWindow) {
      ULONGLONG window = 0;
      m_pCompression->get_WindowSize(&window);
      m_nWindowSize = static_cast<UINT>(window & 0xFFFFFFFFu);
    } else {
      GetDlgItem(IDC_WINDOW_SIZE)->EnableWindow(FALSE);
    }
  }
  if (pin) pin->Release();
  // Moves the loaded members into the fields, so it must come after all the reads above.
  UpdateData(FALSE);
  return TRUE;
}

// OnHScroll passes a null notification, so the first argument must not be used here.
void CCompressionSettingsDialog::OnQualitySlider(NMHDR*, LRESULT* result) {
  m_strQuality.Format("%.4f", m_quality.GetPos() * 0.0001);
  // Only the text: the slider redraws while numbers are being typed.
  SetDlgItemText(IDC_QUALITY_TEXT, m_strQuality);
  *result = 0;
}

// A trackbar that does not redraw on every move still reports the move.
void CCompressionSettingsDialog::OnHScroll(UINT, UINT, CScrollBar* bar) {
  // Only the quality slider's messages count; a scroll bar that belongs to the window itself
  // arrives as null.
  if (!bar || bar->m_hWnd != m_quality.m_hWnd) return;
  LRESULT ignored = 0;
  OnQualitySlider(nullptr, &ignored);
}

void CCompressionSettingsDialog::OnSliderOutOfMemory(NMHDR*, LRESULT* result) { *result = 0; }

void CCompressionSettingsDialog::OnOK() {
  // A field that does not hold a number keeps the dialog open, and nothing has been written to the
  // compressor yet.
  if (!UpdateData(TRUE)) return;
  if (m_pCompression) {
    const LONG caps = Capabilities(m_pCompression);
    if (caps & CompressionCaps_CanKeyFrame) m_pCompression->put_KeyFrameRate(m_nKeyFrameRate);
    if (caps & CompressionCaps_CanBFrame) m_pCompression->put_PFramesPerKeyFrame(m_nPFramesPerKey);
    if (caps & CompressionCaps_CanQuality) {
      // The slider's position is what gets stored; the quality text is only for display.
      m_dQuality = m_quality.GetPos() * 0.0001;
      m_pCompression->put_Quality(m_dQuality);
    }
    if (caps & CompressionCaps_CanWindow) m_pCompression->put_WindowSize(static_cast<ULONGLONG>(m_nWindowSize));
  }
  CDialog::OnOK();
}
