/*
 * Checks that the table of settings, the binding that ties its entries to variables, and the
 * fields of the job and engine agree with one another. Each test uses an in-memory profile of its
 * own as the store. Variables have to be bound before Load fills them from the profile or Save
 * writes them back. The tests go from the bare table through loading defaults and a full round
 * trip to the length limit of wide texts, their replacement on reload, and the default
 * destination.
 */
#include "command_line_job.h"
#include "recording_ui.h"
#include "settings_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace {

// The registry's 64 values in their order, with their types and defaults.
const char* const kExpectedTable[SETTING_COUNT] = {
    "Source=\"\"", "Upload=\"\"", "ZoneFile=\"\"", "ZoneMediaFile=\"\"", "TimeFormat=0", "OutputExtension=0",
    "InputDepth=0", "OutputDepth=1", "IsSplit=0", "Video=1", "Interval=1", "Audio=1",
    "AudioCompressor=\"No compressed (PCM)\"", "VideoCompressor=\"Uncompressed (RGB)\"", "ImageType=\"JPEG\"",
    "Resize=0", "Image=1", "Point=0", "Exactly=0", "ImaWidth=0", "ImaHeight=0", "ImaFromSource=0",
    "ImaEnabled=0", "ImCropBottom=0", "ImCropLeft=0", "ImCropRight=0", "ImCropTop=0", "ImUseCrop=0",
    "MoveWidth=0", "MoveHeight=0", "State=0", "VCropBottom=0", "VCropLeft=0", "VCropRight=0", "VCropTop=0",
    "VUseCrop=0", "AudioPos=0", "Quality=75", "Preload=500", "InterLeave=1000", "EnableInterLeave=0",
    "mpeg_Copyrigth=0", "mpeg_ErrProtection=0", "mpeg_Original=0", "mpeg_PrivateFlag=0",
    "mpeg_ChannelMode=W\"Stereo\"", "mpeg_DeEmphasis=W\"None\"", "mpeg_SampFreq=W\"32000\"",
    "mpeg_BitrateAudio=64", "mpeg_Layer=0", "mpeg_BitrateVideo=48000", "mpeg_BitRateMode=48000",
    "mpeg_QSFforIFrame=8", "mpeg_QSFforPFrame=10", "mpeg_QSFforBFrame=24", "AvgTimePerFrame=400000",
    "ImgFilter=\"\"", "ImgSourcFolder=\"\"", "UseFilter=0", "ThumbnailSrcType=0", "pcm_Channell=0",
    "pcm_Precision=0", "pcm_SamplingRate=0", "mpeg_Codec=0",
};

// Puts name, type and default into one string, so a single comparison covers all three: a number
// stands bare as in Quality=75, a text has quotes, and a wide text has W before the quotes.
std::string Describe(const tag_SettingDef& d) {
  switch (d.type) {
    case ESettingType::Int: return std::string(d.pszName) + "=" + std::to_string(d.nDefault);
    case ESettingType::Text: return std::string(d.pszName) + "=\"" + d.pszDefault + "\"";
    case ESettingType::WideText: return std::string(d.pszName) + "=W\"" + d.pszDefault + "\"";
  }
  // Reached only by a type outside the three cases; the empty result matches no expected entry, so
  // the test fails.
  return {};
}

// A null string is shown as "(null)", which tells a text that was never set from one that is
// empty.
std::string Wide(BSTR b) { return b ? BstrToUtf8(b) : std::string("(null)"); }

}  // namespace

TEST(SettingsTable, SixtyFourValuesWithTheirNamesTypesDefaultsAndOrder) {
  std::set<std::string> names;
  for (int i = 0; i < SETTING_COUNT; ++i) {
    // Failures number the values from 1, while the table index starts at 0.
    EXPECT_EQ(Describe(g_aSettingDefs[i]), kExpectedTable[i]) << "value " << i + 1;
    names.insert(g_aSettingDefs[i].pszName);
  }
  // The set drops duplicates, so a name used twice would make it smaller than the table.
  EXPECT_EQ(names.size(), size_t(SETTING_COUNT));
}

TEST(SettingsTable, CommandLineModeBindsEveryValueAndReadsDefaultsInTableOrder) {
  CMemoryProfile empty;
  CCommandLineJob job("-M x");
  job.LoadSettings(empty);
  // Checked first because the loop below indexes readOrder; the exact size also means no value is
  // read twice.
  ASSERT_EQ(empty.readOrder.size(), size_t(SETTING_COUNT));
  for (int i = 0; i < SETTING_COUNT; ++i) EXPECT_EQ(empty.readOrder[i], g_aSettingDefs[i].pszName);

  EXPECT_EQ(job.m_strDestination, "");  // no default destination from the command line
  EXPECT_EQ(job.m_strAudioCodec, "No compressed (PCM)");
  EXPECT_EQ(job.m_strVideoCodec, "Uncompressed (RGB)");
  EXPECT_EQ(job.m_strImageType, "JPEG");
  EXPECT_EQ(job.m_bVideo, 1);
  EXPECT_EQ(job.m_bAudio, 1);
  EXPECT_EQ(job.m_bImage, 1);
  EXPECT_EQ(job.m_nInterval, 1);
  EXPECT_EQ(job.m_nAvgTimePerFrame, 400000);
  const CMediaEngine& e = job.m_engine;
  // Comes from OutputDepth, one of the few numbers whose default isn't 0.
  EXPECT_EQ(e.m_colourSettings.nOutputIndex, 1);
  EXPECT_EQ(e.m_nJpegQuality, 75);
  EXPECT_EQ(e.m_nAudioPreload, 500);
  EXPECT_EQ(e.m_nInterleavePeriod, 1000);
  EXPECT_EQ(e.m_mpegAudioSettings.nBitrate, 64);
  EXPECT_EQ(e.m_mpegVideoSettings.nBitrate, 48000);
  // The same number as the bitrate above, but read from its own value, mpeg_BitRateMode.
  EXPECT_EQ(e.m_mpegVideoSettings.nBitrateMode, 48000);
  EXPECT_EQ(e.m_mpegVideoSettings.nQuantI, 8);
  EXPECT_EQ(e.m_mpegVideoSettings.nQuantP, 10);
  EXPECT_EQ(e.m_mpegVideoSettings.nQuantB, 24);
  EXPECT_EQ(Wide(e.m_mpegAudioSettings.bstrChannelMode), "Stereo");
  EXPECT_EQ(Wide(e.m_mpegAudioSettings.bstrDeEmphasis), "None");
  EXPECT_EQ(Wide(e.m_mpegAudioSettings.bstrSampleRate), "32000");
}

TEST(SettingsTable, LoadAndSaveRoundTripEveryValueWithItsType) {
  // Every value gets a distinct non-default value of its own type.
  CMemoryProfile stored;
  // Numbers become 1000 plus the index, so two values bound to each other's variables would come
  // back different. Texts contain their own name for the same reason, and the é checks that
  // non-ASCII text survives the conversion to wide characters and back.
  for (int i = 0; i < SETTING_COUNT; ++i) {
    const tag_SettingDef& d = g_aSettingDefs[i];
    if (d.type == ESettingType::Int)
      stored.WriteInt(d.pszName, 1000 + i);
    else
      stored.WriteString(d.pszName, std::string("text ") + d.pszName + " é");
  }
  CCommandLineJob job("-M x");
  job.LoadSettings(stored);

  // A second binding over the same job reads the variables that LoadSettings filled, so Save shows
  // what really reached them.
  CSettingsBinding binding;
  job.BindSettings(binding);
  ASSERT_TRUE(binding.IsComplete());
  CMemoryProfile saved;
  binding.Save(saved);
  // The enum value is the table index: mpeg_Codec is the last entry, 63, and so holds 1063.
  EXPECT_EQ(job.m_nMpegCodec, 1000 + SETTING_mpeg_Codec);
  EXPECT_EQ(job.m_engine.m_pcmFormatSettings.nRateIndex, 1000 + SETTING_pcm_SamplingRate);
  // With equal sizes and every stored name found below, the saved profile can have no extra value.
  ASSERT_EQ(saved.values.size(), stored.values.size());
  for (const auto& [name, value] : stored.values) {
    const auto& back = saved.values.at(name);
    EXPECT_EQ(back.isInt, value.isInt) << name;
    EXPECT_EQ(back.number, value.number) << name;
    EXPECT_EQ(back.text, value.text) << name;
  }
}

TEST(SettingsTable, MpegAudioTextsAreCutTo255WideCharacters) {
  struct Case {
    std::string stored;
    // Counted in UTF-8 bytes, whereas the limit of 255 counts wide units.
    size_t keptBytes;
  };
  const std::string emoji = "\xF0\x9F\x8E\xAC";  // one character, two wide units
  // The emoji takes two wide units and four bytes. After 253 letters it just fits, 253 + 2 = 255
  // units, and 257 bytes are kept; after 254 letters it would need unit 256, so only the 254
  // letters stay.
  const Case cases[] = {
      {std::string(300, 'S'), 255},
      {std::string(255, 'S'), 255},
      {std::string(100, 'S') + std::string(200, 'e'), 255},
      // a pair that would be split at the cut is left out whole
      {std::string(254, 'S') + emoji + "tail", 254},
      {std::string(253, 'S') + emoji + "tail", 253 + 4},
  };
  for (const Case& c : cases) {
    CMemoryProfile profile;
    profile.WriteString("mpeg_ChannelMode", c.stored);
    CMediaEngine engine;
    CSettingsBinding binding;
    // Only the engine's variables are bound, which is enough for the MPEG audio texts.
    binding.BindEngine(engine);
    binding.Load(profile, "");
    CMemoryProfile saved;
    binding.Save(saved);
    // The text is read back through Save, so the expected value is a prefix of the stored UTF-8
    // string.
    EXPECT_EQ(saved.values.at("mpeg_ChannelMode").text, c.stored.substr(0, c.keptBytes));
    EXPECT_FALSE(saved.values.at("mpeg_ChannelMode").isInt);
  }
}

TEST(SettingsTable, ReloadingReplacesTheOwnedWideTexts) {
  // The engine owns its MPEG audio texts: a second load frees the first
  // strings and the destructor frees the last (checked under the sanitizers).
  CMemoryProfile profile;
  CMediaEngine engine;
  CSettingsBinding binding;
  binding.BindEngine(engine);
  // The profile is still empty, so this load gives the engine its default texts, which the second
  // load then has to replace.
  binding.Load(profile, "");
  profile.WriteString("mpeg_SampFreq", "44100");
  binding.Load(profile, "");
  EXPECT_EQ(Wide(engine.m_mpegAudioSettings.bstrSampleRate), "44100");
  EXPECT_EQ(Wide(engine.m_mpegAudioSettings.bstrChannelMode), "Stereo");
}

TEST(SettingsTable, DialogModeDefaultDestinationIsTheProgramFolderWithFiles) {
  // This test program stands in the build's tests/ folder.
  const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
  ASSERT_EQ(exe.parent_path().filename(), "tests");
  const std::string expected = exe.parent_path().string() + "/Files/";
  EXPECT_EQ(DefaultDestinationFolder(), expected);

  // A value that is neither the default nor the expected path shows whether Load wrote to the
  // variable at all.
  std::string upload = "unchanged";
  CSettingsBinding binding;
  binding.Bind(SETTING_Upload, &upload);
  CMemoryProfile empty;
  // The profile has no Upload, so the folder passed here is used instead of the table's empty
  // default.
  binding.Load(empty, DefaultDestinationFolder());
  EXPECT_EQ(upload, expected);
  EXPECT_FALSE(std::filesystem::exists(expected));  // not created by start-up
}
