// The 64 registry values that hold every persistent setting: one definition
// (names, types, defaults, order) shared by the dialog and command-line modes.
#pragma once

#include <com/com.h>
#include <win32/base.h>

#include <array>
#include <string>

class CMediaEngine;

enum class ESettingType { Int, Text, WideText };

struct tag_SettingDef {
  const char* pszName;
  ESettingType type;
  int nDefault;               // Int values
  const char* pszDefault;     // Text and WideText values
};

// In the order in which the values are read and written.
enum ESetting : int {
  SETTING_Source, SETTING_Upload, SETTING_ZoneFile, SETTING_ZoneMediaFile, SETTING_TimeFormat,
  SETTING_OutputExtension, SETTING_InputDepth, SETTING_OutputDepth, SETTING_IsSplit, SETTING_Video,
  SETTING_Interval, SETTING_Audio, SETTING_AudioCompressor, SETTING_VideoCompressor,
  SETTING_ImageType, SETTING_Resize, SETTING_Image, SETTING_Point, SETTING_Exactly,
  SETTING_ImaWidth, SETTING_ImaHeight, SETTING_ImaFromSource, SETTING_ImaEnabled,
  SETTING_ImCropBottom, SETTING_ImCropLeft, SETTING_ImCropRight, SETTING_ImCropTop,
  SETTING_ImUseCrop, SETTING_MoveWidth, SETTING_MoveHeight, SETTING_State, SETTING_VCropBottom,
  SETTING_VCropLeft, SETTING_VCropRight, SETTING_VCropTop, SETTING_VUseCrop, SETTING_AudioPos,
  SETTING_Quality, SETTING_Preload, SETTING_InterLeave, SETTING_EnableInterLeave,
  SETTING_mpeg_Copyrigth, SETTING_mpeg_ErrProtection, SETTING_mpeg_Original,
  SETTING_mpeg_PrivateFlag, SETTING_mpeg_ChannelMode, SETTING_mpeg_DeEmphasis,
  SETTING_mpeg_SampFreq, SETTING_mpeg_BitrateAudio, SETTING_mpeg_Layer, SETTING_mpeg_BitrateVideo,
  SETTING_mpeg_BitRateMode, SETTING_mpeg_QSFforIFrame, SETTING_mpeg_QSFforPFrame,
  SETTING_mpeg_QSFforBFrame, SETTING_AvgTimePerFrame, SETTING_ImgFilter, SETTING_ImgSourcFolder,
  SETTING_UseFilter, SETTING_ThumbnailSrcType, SETTING_pcm_Channell, SETTING_pcm_Precision,
  SETTING_pcm_SamplingRate, SETTING_mpeg_Codec,
  SETTING_COUNT
};
static_assert(SETTING_COUNT == 64, "the registry holds 64 values");

extern const std::array<tag_SettingDef, SETTING_COUNT> g_aSettingDefs;

// The dialog mode's default for `Upload`: the executable's folder followed by
// "Files/". The folder is not created here.
std::string DefaultDestinationFolder();

// The three MPEG audio texts hold at most this many wide characters.
constexpr size_t MAX_MPEG_AUDIO_TEXT = 255;

// Where the values are read from and written to: the application's profile
// (section "" of its registry key) in the program, any store in tests.
class CSettingsProfile {
public:
  virtual ~CSettingsProfile() = default;
  virtual int GetInt(const char* name, int defaultValue) = 0;
  virtual std::string GetString(const char* name, const char* defaultValue) = 0;
  virtual void WriteInt(const char* name, int value) = 0;
  virtual void WriteString(const char* name, const std::string& value) = 0;
};

// Where each value lives in one mode: a member of the dialog, of the
// command-line job or a field of the engine's records.
class CSettingsBinding {
public:
  void Bind(ESetting id, int* value);
  void Bind(ESetting id, std::string* value);
  void Bind(ESetting id, BSTR* value);  // owned wide text of the MPEG audio record

  // Binds the values that the engine and its option records hold.
  void BindEngine(CMediaEngine& engine);

  bool IsComplete() const;

  // Reads every value in table order with the table's defaults; Upload's
  // default is given by the mode.
  void Load(CSettingsProfile& profile, const std::string& uploadDefault) const;
  void Save(CSettingsProfile& profile) const;

private:
  struct Slot {
    int* pInt = nullptr;
    std::string* pText = nullptr;
    BSTR* pWide = nullptr;
  };
  std::array<Slot, SETTING_COUNT> m_slots{};
};
