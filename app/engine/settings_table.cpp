/*
 * Moves persistent settings between a named store and the variables that use them. A constant
 * table gives each value's stored name, type and default, and a binding holds, under the same
 * index, the address of the variable that value lives in. A mode binds its own variables and the
 * engine's first; Load and Save then walk table and slots side by side, and the kind of pointer in
 * a slot picks the store call. The binding owns none of its targets, so the bound objects must
 * outlive it.
 */
#include "settings_table.h"

#include "media_engine.h"
#include "option_records.h"

#include <cassert>
#include <filesystem>
#include <system_error>

namespace {
// These builders fill in the type and leave the other kind's default at 0 or null, so a row can't
// pair an Int type with a text default.
constexpr tag_SettingDef Int(const char* name, int value) {
  return {name, ESettingType::Int, value, nullptr};
}
constexpr tag_SettingDef Text(const char* name, const char* value) {
  return {name, ESettingType::Text, 0, value};
}
constexpr tag_SettingDef Wide(const char* name, const char* value) {
  return {name, ESettingType::WideText, 0, value};
}

// Cut to the limit without leaving half of a surrogate pair behind.
BSTR MakeLimitedWide(const std::string& text) {
  BSTR full = SysAllocStringFromUtf8(text.c_str());
  if (!full) return nullptr;
  UINT length = SysStringLen(full);
  if (length <= MAX_MPEG_AUDIO_TEXT) return full;
  length = MAX_MPEG_AUDIO_TEXT;
  // With a pair at indexes 254 and 255, the cut at 255 would keep only its first half, so the
  // length drops to 254. A text of 300 plain letters keeps 255.
  if (full[length - 1] >= 0xD800 && full[length - 1] <= 0xDBFF) --length;
  BSTR cut = SysAllocStringLen(full, length);
  SysFreeString(full);
  return cut;
}
}  // namespace

// Setting ids index this array, so rows must stand in the order of ESetting; a swapped row would
// load one value under another's name. The names are also the lookup keys in the store: respelling
// one leaves the value saved under the old name unread, and the default comes back.
const std::array<tag_SettingDef, SETTING_COUNT> g_aSettingDefs = {{
    Text("Source", ""),
    Text("Upload", ""),
    Text("ZoneFile", ""),
    Text("ZoneMediaFile", ""),
    Int("TimeFormat", 0),
    Int("OutputExtension", 0),
    Int("InputDepth", 0),
    Int("OutputDepth", 1),
    Int("IsSplit", 0),
    Int("Video", 1),
    Int("Interval", 1),
    Int("Audio", 1),
    Text("AudioCompressor", "No compressed (PCM)"),
    Text("VideoCompressor", "Uncompressed (RGB)"),
    Text("ImageType", "JPEG"),
    Int("Resize", 0),
    Int("Image", 1),
    Int("Point", 0),
    Int("Exactly", 0),
    Int("ImaWidth", 0),
    Int("ImaHeight", 0),
    Int("ImaFromSource", 0),
    Int("ImaEnabled", 0),
    Int("ImCropBottom", 0),
    Int("ImCropLeft", 0),
    Int("ImCropRight", 0),
    Int("ImCropTop", 0),
    Int("ImUseCrop", 0),
    Int("MoveWidth", 0),
    Int("MoveHeight", 0),
    Int("State", 0),
    Int("VCropBottom", 0),
    Int("VCropLeft", 0),
    Int("VCropRight", 0),
    Int("VCropTop", 0),
    Int("VUseCrop", 0),
    Int("AudioPos", 0),
    Int("Quality", 75),
    Int("Preload", 500),
    Int("InterLeave", 1000),
    Int("EnableInterLeave", 0),
    Int("mpeg_Copyrigth", 0),
    Int("mpeg_ErrProtection", 0),
    Int("mpeg_Original", 0),
    Int("mpeg_PrivateFlag", 0),
    Wide("mpeg_ChannelMode", "Stereo"),
    Wide("mpeg_DeEmphasis", "None"),
    Wide("mpeg_SampFreq", "32000"),
    Int("mpeg_BitrateAudio", 64),
    Int("mpeg_Layer", 0),
    Int("mpeg_BitrateVideo", 48000),
    Int("mpeg_BitRateMode", 48000),
    Int("mpeg_QSFforIFrame", 8),
    Int("mpeg_QSFforPFrame", 10),
    Int("mpeg_QSFforBFrame", 24),
    Int("AvgTimePerFrame", 400000),
    Text("ImgFilter", ""),
    Text("ImgSourcFolder", ""),
    Int("UseFilter", 0),
    Int("ThumbnailSrcType", 0),
    Int("pcm_Channell", 0),
    Int("pcm_Precision", 0),
    Int("pcm_SamplingRate", 0),
    Int("mpeg_Codec", 0),
}};

// Each overload replaces the whole slot, so one pointer is set at a time and a later binding of
// the same id wins. The type check is an assert and is gone from builds with NDEBUG.
void CSettingsBinding::Bind(ESetting id, int* value) {
  assert(g_aSettingDefs[id].type == ESettingType::Int);
  m_slots[id] = Slot{value, nullptr, nullptr};
}

void CSettingsBinding::Bind(ESetting id, std::string* value) {
  assert(g_aSettingDefs[id].type == ESettingType::Text);
  m_slots[id] = Slot{nullptr, value, nullptr};
}

// Keeps the address of the BSTR variable, not the string, because Load puts a new string in its
// place.
void CSettingsBinding::Bind(ESetting id, BSTR* value) {
  assert(g_aSettingDefs[id].type == ESettingType::WideText);
  m_slots[id] = Slot{nullptr, nullptr, value};
}

// Covers 41 of the 64 values. The other 23, among them Source, Upload, Interval and mpeg_Codec,
// are left to the mode, so IsComplete stays false after this call alone.
void CSettingsBinding::BindEngine(CMediaEngine& e) {
  Bind(SETTING_InputDepth, &e.m_colourSettings.nInputIndex);
  Bind(SETTING_OutputDepth, &e.m_colourSettings.nOutputIndex);
  Bind(SETTING_ImaWidth, &e.m_imageSettings.nWidth);
  Bind(SETTING_ImaHeight, &e.m_imageSettings.nHeight);
  Bind(SETTING_ImaFromSource, &e.m_imageSettings.nImageSource);
  // Flags take the int overload too, so Load copies the stored number as it is and doesn't reduce
  // it to 0 or 1.
  Bind(SETTING_ImaEnabled, &e.m_imageSettings.bResize);
  Bind(SETTING_ImCropBottom, &e.m_imageSettings.nCropBottom);
  Bind(SETTING_ImCropLeft, &e.m_imageSettings.nCropLeft);
  Bind(SETTING_ImCropRight, &e.m_imageSettings.nCropRight);
  Bind(SETTING_ImCropTop, &e.m_imageSettings.nCropTop);
  Bind(SETTING_ImUseCrop, &e.m_imageSettings.bCrop);
  Bind(SETTING_MoveWidth, &e.m_resizeSettings.nWidth);
  Bind(SETTING_MoveHeight, &e.m_resizeSettings.nHeight);
  Bind(SETTING_State, &e.m_resizeSettings.nMode);
  Bind(SETTING_VCropBottom, &e.m_resizeSettings.nCropBottom);
  Bind(SETTING_VCropLeft, &e.m_resizeSettings.nCropLeft);
  Bind(SETTING_VCropRight, &e.m_resizeSettings.nCropRight);
  Bind(SETTING_VCropTop, &e.m_resizeSettings.nCropTop);
  Bind(SETTING_VUseCrop, &e.m_resizeSettings.bCrop);
  Bind(SETTING_AudioPos, &e.m_nAudioFormatIndex);
  Bind(SETTING_Quality, &e.m_nJpegQuality);
  Bind(SETTING_Preload, &e.m_nAudioPreload);
  Bind(SETTING_InterLeave, &e.m_nInterleavePeriod);
  Bind(SETTING_EnableInterLeave, &e.m_bInterleave);
  Bind(SETTING_mpeg_Copyrigth, &e.m_mpegAudioSettings.bCopyright);
  Bind(SETTING_mpeg_ErrProtection, &e.m_mpegAudioSettings.bErrorProtection);
  Bind(SETTING_mpeg_Original, &e.m_mpegAudioSettings.bOriginal);
  Bind(SETTING_mpeg_PrivateFlag, &e.m_mpegAudioSettings.bPrivate);
  Bind(SETTING_mpeg_ChannelMode, &e.m_mpegAudioSettings.bstrChannelMode);
  Bind(SETTING_mpeg_DeEmphasis, &e.m_mpegAudioSettings.bstrDeEmphasis);
  Bind(SETTING_mpeg_SampFreq, &e.m_mpegAudioSettings.bstrSampleRate);
  Bind(SETTING_mpeg_BitrateAudio, &e.m_mpegAudioSettings.nBitrate);
  Bind(SETTING_mpeg_Layer, &e.m_mpegAudioSettings.nLayer);
  Bind(SETTING_mpeg_BitrateVideo, &e.m_mpegVideoSettings.nBitrate);
  Bind(SETTING_mpeg_BitRateMode, &e.m_mpegVideoSettings.nBitrateMode);
  Bind(SETTING_mpeg_QSFforIFrame, &e.m_mpegVideoSettings.nQuantI);
  Bind(SETTING_mpeg_QSFforPFrame, &e.m_mpegVideoSettings.nQuantP);
  Bind(SETTING_mpeg_QSFforBFrame, &e.m_mpegVideoSettings.nQuantB);
  Bind(SETTING_pcm_Channell, &e.m_pcmFormatSettings.nChannels);
  Bind(SETTING_pcm_Precision, &e.m_pcmFormatSettings.nPrecision);
  Bind(SETTING_pcm_SamplingRate, &e.m_pcmFormatSettings.nRateIndex);
}

// Load and Save pass over an empty slot without a word, so this is the way to notice a value that
// was not bound.
bool CSettingsBinding::IsComplete() const {
  for (const Slot& s : m_slots)
    if (!s.pInt && !s.pText && !s.pWide) return false;
  return true;
}

void CSettingsBinding::Load(CSettingsProfile& profile, const std::string& uploadDefault) const {
  for (int i = 0; i < SETTING_COUNT; ++i) {
    const tag_SettingDef& def = g_aSettingDefs[i];
    const Slot& slot = m_slots[i];
    // Upload's table default is not used here, since the modes disagree about it.
    const char* textDefault = i == SETTING_Upload ? uploadDefault.c_str() : def.pszDefault;
    if (slot.pInt) {
      *slot.pInt = profile.GetInt(def.pszName, def.nDefault);
    } else if (slot.pText) {
      *slot.pText = profile.GetString(def.pszName, textDefault);
    } else if (slot.pWide) {
      // The limit applies on reading only. An overlong stored text is shortened in the store by
      // the next Save.
      ReplaceOwnedString(*slot.pWide, MakeLimitedWide(profile.GetString(def.pszName, textDefault)));
    }
  }
}

// Values without a slot keep what the store already holds. A null wide text is written as empty
// text.
void CSettingsBinding::Save(CSettingsProfile& profile) const {
  for (int i = 0; i < SETTING_COUNT; ++i) {
    const tag_SettingDef& def = g_aSettingDefs[i];
    const Slot& slot = m_slots[i];
    if (slot.pInt)
      profile.WriteInt(def.pszName, *slot.pInt);
    else if (slot.pText)
      profile.WriteString(def.pszName, *slot.pText);
    else if (slot.pWide)
      profile.WriteString(def.pszName, *slot.pWide ? BstrToUtf8(*slot.pWide) : std::string());
  }
}

// For an executable /opt/app/selvane this gives /opt/app/Files/. The check for a closing slash
// keeps an executable in the root folder from giving a doubled one, and an unreadable link gives
// /Files/.
std::string DefaultDestinationFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string folder = ec ? std::string() : exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "Files/";
}
