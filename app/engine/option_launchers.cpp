// The option dialogs the engine opens for the output and thumbnail pages,
// seeded from its records and stored back only when they end with IDOK.
#include "media_engine.h"

#include "audio_format_dialog.h"
#include "compression_settings_dialog.h"
#include "image_settings_dialog.h"
#include "mpeg_dialogs.h"

#include <dshow/base/mediatype.h>
#include <dshow/dshow.h>

namespace {

// The dialog's pages take the image record and the quality as they stand.
void SeedImageSettings(CImageSettingsDialog& dialog, const tag_ImageSettings& s, LONG quality) {
  // Both image dialogs are filled here, so a new field of the image record must be added here and
  // in StoreImageSettings, or an edit would be lost.
  CImageGeneralPage& page = dialog.m_generalPage;
  page.m_bFromSource = s.nImageSource;
  page.m_nWidth = s.nWidth;
  page.m_nHeight = s.nHeight;
  page.m_bUseResize = s.bResize;
  page.m_bUseCrop = s.bCrop;
  page.m_nCropLeft = s.nCropLeft;
  page.m_nCropTop = s.nCropTop;
  page.m_nCropRight = s.nCropRight;
  page.m_nCropBottom = s.nCropBottom;
  dialog.m_qualityPage.m_nQuality = quality;
}

// The quality is left out because it doesn't live in this record: the callers write it to the
// encoder entry and to the engine.
void StoreImageSettings(const CImageSettingsDialog& dialog, tag_ImageSettings& s) {
  const CImageGeneralPage& page = dialog.m_generalPage;
  s.nImageSource = page.m_bFromSource;
  s.nWidth = page.m_nWidth;
  s.nHeight = page.m_nHeight;
  s.bResize = page.m_bUseResize;
  s.bCrop = page.m_bUseCrop;
  s.nCropLeft = page.m_nCropLeft;
  s.nCropTop = page.m_nCropTop;
  s.nCropRight = page.m_nCropRight;
  s.nCropBottom = page.m_nCropBottom;
}

}  // namespace

void CMediaEngine::ShowVideoFormatOptions(const std::string& name) {
  if (name.empty()) return;
  // MPEG-1 is handled before the filter lookup, since its bitrate is kept in the engine's own
  // record and not in a compressor filter.
  if (name == "MPEG-1") {
    CMpegVideoDialog dialog;
    dialog.m_nBitrate = m_mpegVideoSettings.nBitrate;
    if (dialog.DoModal() == IDOK) m_mpegVideoSettings.nBitrate = dialog.m_nBitrate;
    return;
  }
  IBaseFilter* filter = FindVideoCompressorFilter(name);
  if (!filter) return;
  CComPtr<IAMVfwCompressDialogs> dialogs;
  // A compressor that offers the Video for Windows dialogs shows its own configuration box. The
  // settings then stay with the filter, so nothing is copied back here.
  if (SUCCEEDED(filter->QueryInterface(IID_IAMVfwCompressDialogs, reinterpret_cast<void**>(&dialogs))) && dialogs) {
    dialogs->ShowDialog(VfwCompressDialog_Config, nullptr);
    return;
  }
  // Other compressors get the general settings dialog, which works on the filter directly. Its
  // result isn't needed, as the engine has no field to update.
  CCompressionSettingsDialog dialog;
  dialog.m_pFilter = filter;
  dialog.DoModal();
}

// The entry is null when no compressor has this name. The chosen index is the one
// GetDefaultAudioFormat later uses as its position.
void CMediaEngine::ShowAudioFormatOptions(const std::string& name) {
  CAudioFormatDialog dialog;
  dialog.m_pEntry = FindAudioCompressor(name);
  dialog.m_pEngine = this;
  dialog.m_nChosenIndex = m_nAudioFormatIndex;
  if (dialog.DoModal() == IDOK) m_nAudioFormatIndex = dialog.m_nChosenIndex;
}

void CMediaEngine::ShowImageSettings(const std::string& formatName, const std::string& sourcePath,
                                     BOOL allowSourceChoice) {
  tag_ImageEncoderEntry* encoder = FindImageEncoder(formatName);
  CImageSettingsDialog dialog;
  dialog.m_strFormatName = formatName;
  dialog.m_bRadiosEnabled = allowSourceChoice;
  dialog.m_generalPage.m_strSourcePath = sourcePath;
  // The encoder's own quality comes first; the engine's value serves only a format name without an
  // encoder entry.
  SeedImageSettings(dialog, m_imageSettings, encoder ? encoder->nQuality : m_nJpegQuality);
  if (dialog.DoModal() != IDOK) return;
  StoreImageSettings(dialog, m_imageSettings);
  if (encoder) encoder->nQuality = dialog.m_qualityPage.m_nQuality;
  // Kept in the engine as well, because CompleteJobRequest hands this value to the job.
  m_nJpegQuality = dialog.m_qualityPage.m_nQuality;
}

// Ensures a starting size before the dialog opens: a complete image size is kept, otherwise the
// conversion's output size is taken, and the source is probed only when that is incomplete too.
void CMediaEngine::ShowImageSettingsForSource(const std::string& sourcePath, const std::string& formatName) {
  if (m_imageSettings.nWidth == 0 || m_imageSettings.nHeight == 0) {
    if (m_resizeSettings.nWidth != 0 && m_resizeSettings.nHeight != 0) {
      m_imageSettings.nWidth = m_resizeSettings.nWidth;
      m_imageSettings.nHeight = m_resizeSettings.nHeight;
    } else {
      AM_MEDIA_TYPE mt{};
      // The header points into the media type's format block, so the size is copied out before the
      // block is freed.
      if (SUCCEEDED(GetVideoMediaType(sourcePath, &mt))) {
        if (const BITMAPINFOHEADER* header = FindBitmapHeader(mt)) {
          m_imageSettings.nWidth = header->biWidth;
          m_imageSettings.nHeight = header->biHeight;
        }
        FreeMediaType(mt);
      }
    }
  }
  tag_ImageEncoderEntry* encoder = FindImageEncoder(formatName);
  CImageSettingsDialog dialog;
  // No source path is passed to the dialog and its radio setting keeps its default, unlike in
  // ShowImageSettings.
  dialog.m_strFormatName = formatName;
  SeedImageSettings(dialog, m_imageSettings, encoder ? encoder->nQuality : m_nJpegQuality);
  if (dialog.DoModal() != IDOK) return;
  StoreImageSettings(dialog, m_imageSettings);
  if (encoder) encoder->nQuality = dialog.m_qualityPage.m_nQuality;
  m_nJpegQuality = dialog.m_qualityPage.m_nQuality;
}
