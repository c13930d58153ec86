// The MPEG Video, MPEG Audio and PCM Format dialogs, headless, driven by
// control id.
#include "mpeg_dialogs.h"
#include "options_resource.h"
#include "pcm_format_dialog.h"

#include "option_test_support.h"

#include <win32/text.h>

using namespace option_tests;

namespace {

// Empty fixtures that give each dialog its own suite name; the set-up and the modal run come from
// the shared base class.
class MpegVideoDialogTest : public OptionDialogTest {};
class PcmFormatDialogTest : public OptionDialogTest {};
class MpegAudioDialogTest : public OptionDialogTest {};

// Turns a null BSTR into an empty string, so a record's text can be compared without a check
// first.
std::string Narrow(BSTR text) { return text ? WideToUtf8(text) : std::string(); }
// Allocates a new BSTR that the caller owns and has to release with SysFreeString; AudioRecord
// does so in its destructor.
BSTR Wide(const char* text) { return SysAllocString(Utf8ToWide(text).c_str()); }

}  // namespace

// ---------------------------------------------------------------- MPEG Video

TEST_F(MpegVideoDialogTest, ShowsTheSeededBitrateAndStoresTheTypedOneOnOk) {
  CMpegVideoDialog dialog;
  // Set before Run, as the dialog shows the member's value when it opens.
  dialog.m_nBitrate = 150000;
  const INT_PTR result = Run(dialog, [](HWND w) {
    EXPECT_EQ(Text(w), "MPEG Video");
    EXPECT_EQ(Text(w, IDC_MPEG_VIDEO_BITRATE), "150000");
    // Type empties the field first, so the new number replaces the seeded one instead of being
    // added to it.
    Type(w, IDC_MPEG_VIDEO_BITRATE, "250000");
    SaveImage(w, "mpeg_video_dialog");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nBitrate, 250000);
  EXPECT_TRUE(seams::TakeMessageBoxCalls().empty());
}

TEST_F(MpegVideoDialogTest, CancelKeepsTheSeededBitrate) {
  CMpegVideoDialog dialog;
  dialog.m_nBitrate = 150000;
  EXPECT_EQ(Run(dialog, [](HWND w) {
              // 7 is a positive integer that OK would take, so the unchanged member below is due
              // to Cancel and not to a refusal.
              Type(w, IDC_MPEG_VIDEO_BITRATE, "7");
              Cancel(w);
            }),
            IDCANCEL);
  EXPECT_EQ(dialog.m_nBitrate, 150000);
}

TEST_F(MpegVideoDialogTest, RefusesBitratesThatAreNotPositiveIntegers) {
  struct Case {
    const char* typed;
    const char* message;
    UINT icon;
  };
  // 0 and -25 parse as integers and then fail the check for a positive value, which quotes them
  // back. 12ab fails earlier, at the parsing, and so gets the general message.
  const Case cases[] = {
      {"0", "The Bitrate value is wrong: (0).", MB_ICONEXCLAMATION},
      {"-25", "The Bitrate value is wrong: (-25).", MB_ICONEXCLAMATION},
      {"12ab", "Please enter an integer.", MB_ICONEXCLAMATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CMpegVideoDialog dialog;
    dialog.m_nBitrate = 1000;
    const INT_PTR result = Run(dialog, [&](HWND w) {
      Type(w, IDC_MPEG_VIDEO_BITRATE, c.typed);
      Ok(w);
      // Still open, with the focus back on the field.
      EXPECT_TRUE(::IsWindow(w));
      EXPECT_EQ(::GetFocus(), Item(w, IDC_MPEG_VIDEO_BITRATE));
      const auto calls = seams::TakeMessageBoxCalls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].text, c.message);
      EXPECT_EQ(calls[0].type & MB_ICONMASK, c.icon);
      // The refused OK left the modal run going; this click ends it and gives the IDCANCEL
      // expected below.
      Cancel(w);
    });
    EXPECT_EQ(result, IDCANCEL);
  }
}

// ---------------------------------------------------------------- PCM Format

TEST_F(PcmFormatDialogTest, NoChangeShowsTheSourceFormat) {
  // With "No change" in all three groups the format is the source's own. The average is rate *
  // bytes * channels: 44100 * 2 * 2 = 176400, and for six channels 48000 * 2 * 6 = 576000.
  struct Case {
    int rate, bytes, channels;
    const char* rateCaption;
    const char* precisionCaption;
    const char* channelsCaption;
    const char* average;
    const char* caption;
  };
  const Case cases[] = {
      {44100, 2, 2, "No change: 44100 Hz", "No change: 16-bit", "No change: Stereo", "176400",
       "PCM Format - 44100Hz, 16 bit, Stereo"},
      {22050, 1, 1, "No change: 22050 Hz", "No change: 8-bit", "No change: Mono", "22050",
       "PCM Format - 22050Hz, 8 bit, Mono"},
      // Six channels read as "Stereo" but count as six.
      {48000, 2, 6, "No change: 48000 Hz", "No change: 16-bit", "No change: Stereo", "576000",
       "PCM Format - 48000Hz, 16 bit, Stereo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    CPcmFormatDialog dialog;
    // Index 0 stands for "No change" in each of the three groups.
    dialog.m_nRateIndex = dialog.m_nPrecisionIndex = dialog.m_nChannelsIndex = 0;
    dialog.m_nSourceRate = c.rate;
    dialog.m_nSourceBytesPerSample = c.bytes;
    dialog.m_nSourceChannels = c.channels;
    Run(dialog, [&](HWND w) {
      EXPECT_TRUE(Checked(w, IDC_PCM_RATE_NO_CHANGE));
      EXPECT_TRUE(Checked(w, IDC_PCM_PRECISION_NO_CHANGE));
      EXPECT_TRUE(Checked(w, IDC_PCM_CHANNELS_NO_CHANGE));
      EXPECT_EQ(Text(w, IDC_PCM_RATE_NO_CHANGE), c.rateCaption);
      EXPECT_EQ(Text(w, IDC_PCM_PRECISION_NO_CHANGE), c.precisionCaption);
      EXPECT_EQ(Text(w, IDC_PCM_CHANNELS_NO_CHANGE), c.channelsCaption);
      EXPECT_EQ(Text(w, IDC_PCM_AVG_BYTES), c.average);
      EXPECT_EQ(Text(w), c.caption);
      Cancel(w);
    });
  }
}

TEST_F(PcmFormatDialogTest, ClickedChoicesUpdateTheAverageAndOkReturnsTheIndexes) {
  CPcmFormatDialog dialog;
  dialog.m_nRateIndex = dialog.m_nPrecisionIndex = dialog.m_nChannelsIndex = 0;
  dialog.m_nSourceRate = 44100;
  dialog.m_nSourceBytesPerSample = 2;
  dialog.m_nSourceChannels = 2;
  const INT_PTR result = Run(dialog, [](HWND w) {
    // Precision and channels still follow the source: 8000 * 2 * 2 = 32000. With 8 bit and mono
    // chosen as well it drops to 8000 * 1 * 1.
    seams::Click(Item(w, IDC_PCM_8000));
    EXPECT_EQ(Text(w, IDC_PCM_AVG_BYTES), "32000");
    seams::Click(Item(w, IDC_PCM_8BIT));
    seams::Click(Item(w, IDC_PCM_MONO));
    EXPECT_EQ(Text(w, IDC_PCM_AVG_BYTES), "8000");
    EXPECT_EQ(Text(w), "PCM Format - 8000Hz, 8 bit, Mono");
    // One radio per group: the other groups keep their choice.
    EXPECT_FALSE(Checked(w, IDC_PCM_RATE_NO_CHANGE));
    EXPECT_TRUE(Checked(w, IDC_PCM_8BIT));
    // 41000 is an entry of its own, before 44100.
    seams::Click(Item(w, IDC_PCM_41000));
    // 8 bit and mono are still chosen, so the average equals the rate. The choices below raise it
    // to 48000 * 2 * 2 = 192000.
    EXPECT_EQ(Text(w, IDC_PCM_AVG_BYTES), "41000");
    seams::Click(Item(w, IDC_PCM_48000));
    seams::Click(Item(w, IDC_PCM_16BIT));
    seams::Click(Item(w, IDC_PCM_STEREO));
    EXPECT_EQ(Text(w, IDC_PCM_AVG_BYTES), "192000");
    SaveImage(w, "pcm_format_dialog");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  // Indexes follow the order of the radio buttons, counted from "No change" at 0. The 41000 entry
  // takes a place in that order, so removing it would shift the stored indexes of the rates after
  // it.
  EXPECT_EQ(dialog.m_nRateIndex, 9);
  EXPECT_EQ(dialog.m_nPrecisionIndex, 2);
  EXPECT_EQ(dialog.m_nChannelsIndex, 2);
}

// The caller stores the indexes only on IDOK.
TEST_F(PcmFormatDialogTest, SeededIndexesCheckTheirRadiosAndCancelEndsWithIdCancel) {
  CPcmFormatDialog dialog;
  // Rate index 3 is 16000 Hz and precision index 1 is 8 bit, while channels 0 keeps the source's
  // stereo. That gives the average of 16000 * 1 * 2 = 32000.
  dialog.m_nRateIndex = 3;
  dialog.m_nPrecisionIndex = 1;
  dialog.m_nChannelsIndex = 0;
  dialog.m_nSourceRate = 44100;
  dialog.m_nSourceBytesPerSample = 2;
  dialog.m_nSourceChannels = 2;
  const INT_PTR result = Run(dialog, [](HWND w) {
    EXPECT_TRUE(Checked(w, IDC_PCM_16000));
    EXPECT_TRUE(Checked(w, IDC_PCM_8BIT));
    EXPECT_EQ(Text(w, IDC_PCM_AVG_BYTES), "32000");
    seams::Click(Item(w, IDC_PCM_22050));
    Cancel(w);
  });
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(PcmFormatDialogTest, AStoredIndexOutsideItsGroupChecksNothingAndShowsTheSourceValue) {
  CPcmFormatDialog dialog;
  // Lies past the last rate, 48000 at index 9.
  dialog.m_nRateIndex = 12;
  dialog.m_nPrecisionIndex = 0;
  dialog.m_nChannelsIndex = 0;
  dialog.m_nSourceRate = 11025;
  dialog.m_nSourceBytesPerSample = 2;
  dialog.m_nSourceChannels = 1;
  const INT_PTR result = Run(dialog, [](HWND w) {
    for (int id : {IDC_PCM_RATE_NO_CHANGE, IDC_PCM_8000, IDC_PCM_44100, IDC_PCM_48000}) EXPECT_FALSE(Checked(w, id));
    // With no rate button checked the source rate is used: 11025 * 2 * 1 = 22050.
    EXPECT_EQ(Text(w, IDC_PCM_AVG_BYTES), "22050");
    EXPECT_EQ(Text(w), "PCM Format - 11025Hz, 16 bit, Mono");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  // OK reads the index back from the buttons, and a group with none checked gives -1. The stored
  // 12 is therefore lost once the user accepts the dialog.
  EXPECT_EQ(dialog.m_nRateIndex, -1);
}

// ---------------------------------------------------------------- MPEG Audio

namespace {

// Holds a settings record together with the strings in it. The dialog is handed a pointer to the
// settings, so a test declares the record before the dialog; locals are destroyed in reverse
// order, and the record outlives its user.
struct AudioRecord {
  tag_MpegAudioSettings settings;
  AudioRecord(LONG layer, const char* rate, const char* mode, const char* deEmphasis, LONG bitrate) {
    settings.nLayer = layer;
    settings.bstrSampleRate = Wide(rate);
    settings.bstrChannelMode = Wide(mode);
    settings.bstrDeEmphasis = Wide(deEmphasis);
    settings.nBitrate = bitrate;
  }
  // Frees whatever strings the record holds at the end, which after an OK may be others than those
  // the constructor allocated.
  ~AudioRecord() {
    SysFreeString(settings.bstrSampleRate);
    SysFreeString(settings.bstrChannelMode);
    SysFreeString(settings.bstrDeEmphasis);
  }
};

// Decimal texts from one number to another, the end included if the step lands on it: Numbers(32,
// 192, 32) gives 32, 64, 96, 128, 160, 192.
std::vector<std::string> Numbers(int from, int to, int step) {
  std::vector<std::string> out;
  for (int v = from; v <= to; v += step) out.push_back(std::to_string(v));
  return out;
}

}  // namespace

TEST_F(MpegAudioDialogTest, BitrateListFollowsTheLayerAndChannelMode) {
  struct Case {
    LONG layer;
    const char* mode;
    std::vector<std::string> bitrates;
  };
  // Both layers offer a different range for mono than for the two-channel modes listed. The joint
  // stereo list is written out because its steps are uneven: 16 apart at first, then 32, then 64.
  const Case cases[] = {
      {0, "Stereo", Numbers(64, 448, 32)},
      {0, "Mono", Numbers(32, 192, 32)},
      {1, "Joint - Stereo", {"64", "96", "112", "128", "160", "192", "224", "256", "320", "384"}},
      {1, "Mono", Numbers(32, 192, 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.layer) + " " + c.mode);
    // 128 occurs in all four lists, so the seeded bitrate fits whichever list a case leads to.
    AudioRecord record(c.layer, "44100", c.mode, "None", 128);
    CMpegAudioDialog dialog;
    dialog.m_pSettings = &record.settings;
    Run(dialog, [&](HWND w) {
      EXPECT_EQ(ComboItems(Item(w, IDC_MPEG_BITRATE)), c.bitrates);
      EXPECT_EQ(Text(w, IDC_MPEG_CHANNEL_MODE), c.mode);
      Cancel(w);
    });
  }
}

TEST_F(MpegAudioDialogTest, SeedsFromTheRecordAndFallsBackToTheFirstItem) {
  // 22050 is not offered, nor 80 kbit/s on layer 2 in stereo.
  AudioRecord record(1, "22050", "Stereo", "CCITT j.17", 80);
  // Sets two of the four flags, so that a mix-up between the check boxes would show.
  record.settings.bOriginal = 1;
  record.settings.bPrivate = 1;
  CMpegAudioDialog dialog;
  dialog.m_pSettings = &record.settings;
  const INT_PTR result = Run(dialog, [](HWND w) {
    EXPECT_EQ(Text(w), "MPEG Audio");
    EXPECT_EQ(ComboItems(Item(w, IDC_MPEG_SAMPLE_RATE)), (std::vector<std::string>{"32000", "44100", "48000"}));
    EXPECT_EQ(ComboItems(Item(w, IDC_MPEG_CHANNEL_MODE)),
              (std::vector<std::string>{"Stereo", "Joint - Stereo", "Dual Channel", "Mono"}));
    EXPECT_EQ(ComboItems(Item(w, IDC_MPEG_DEEMPHASIS)), (std::vector<std::string>{"None", "50/15ms", "CCITT j.17"}));
    // Values that aren't offered fall back to the first item: 22050 becomes 32000 and 80 becomes
    // 64. The de-emphasis is in its list and stays.
    EXPECT_EQ(Text(w, IDC_MPEG_SAMPLE_RATE), "32000");
    EXPECT_EQ(Text(w, IDC_MPEG_DEEMPHASIS), "CCITT j.17");
    EXPECT_EQ(Text(w, IDC_MPEG_BITRATE), "64");
    EXPECT_FALSE(Checked(w, IDC_MPEG_ERROR_PROTECTION));
    EXPECT_TRUE(Checked(w, IDC_MPEG_ORIGINAL));
    EXPECT_FALSE(Checked(w, IDC_MPEG_COPYRIGHT));
    EXPECT_TRUE(Checked(w, IDC_MPEG_PRIVATE));
    SaveImage(w, "mpeg_audio_dialog");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  // OK stores what the lists show, so accepting the dialog without a change still replaces the
  // unsupported rate and bitrate in the record.
  EXPECT_EQ(Narrow(record.settings.bstrSampleRate), "32000");
  EXPECT_EQ(record.settings.nBitrate, 64);
  EXPECT_EQ(Narrow(record.settings.bstrDeEmphasis), "CCITT j.17");
}

TEST_F(MpegAudioDialogTest, SwitchingToMonoRefillsTheBitratesAndKeepsAChoiceThatStillFits) {
  AudioRecord record(0, "48000", "Stereo", "None", 448);
  CMpegAudioDialog dialog;
  dialog.m_pSettings = &record.settings;
  const INT_PTR result = Run(dialog, [](HWND w) {
    // 448 is the highest bitrate of the stereo list and has no place in the mono list, which ends
    // at 192. The switch below therefore has to choose anew.
    EXPECT_EQ(Text(w, IDC_MPEG_BITRATE), "448");
    seams::PickItem(Item(w, IDC_MPEG_CHANNEL_MODE), 3);  // Mono
    EXPECT_EQ(ComboItems(Item(w, IDC_MPEG_BITRATE)), Numbers(32, 192, 32));
    // The old choice is gone from the refilled list, so the first item is selected.
    EXPECT_EQ(Text(w, IDC_MPEG_BITRATE), "32");
    // The sixth entry, the top of the mono list, which the two-channel list offers too; the next
    // switch refills the list and finds it again.
    seams::PickItem(Item(w, IDC_MPEG_BITRATE), 5);  // 192
    seams::PickItem(Item(w, IDC_MPEG_CHANNEL_MODE), 2);  // Dual Channel
    EXPECT_EQ(Text(w, IDC_MPEG_BITRATE), "192");
    seams::PickItem(Item(w, IDC_MPEG_DEEMPHASIS), 1);
    seams::Click(Item(w, IDC_MPEG_ERROR_PROTECTION));
    seams::Click(Item(w, IDC_MPEG_COPYRIGHT));
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Narrow(record.settings.bstrChannelMode), "Dual Channel");
  EXPECT_EQ(Narrow(record.settings.bstrSampleRate), "48000");
  EXPECT_EQ(Narrow(record.settings.bstrDeEmphasis), "50/15ms");
  EXPECT_EQ(record.settings.nBitrate, 192);
  // The two boxes clicked come back as 1, while the original flag, which wasn't touched, stays 0.
  EXPECT_EQ(record.settings.bErrorProtection, 1);
  EXPECT_EQ(record.settings.bCopyright, 1);
  EXPECT_EQ(record.settings.bOriginal, 0);
}

TEST_F(MpegAudioDialogTest, CancelLeavesTheRecordUntouched) {
  AudioRecord record(0, "44100", "Mono", "None", 96);
  // Keeps the pointer and not the text, so the check after Cancel can tell that the record still
  // holds the very same string and not an equal copy.
  BSTR before = record.settings.bstrChannelMode;
  CMpegAudioDialog dialog;
  dialog.m_pSettings = &record.settings;
  const INT_PTR result = Run(dialog, [](HWND w) {
    EXPECT_EQ(Text(w, IDC_MPEG_BITRATE), "96");
    // Changes a list and a flag, so that something would differ in the record if Cancel wrote
    // anything back.
    seams::PickItem(Item(w, IDC_MPEG_CHANNEL_MODE), 0);
    seams::Click(Item(w, IDC_MPEG_PRIVATE));
    Cancel(w);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(record.settings.bstrChannelMode, before);
  EXPECT_EQ(Narrow(record.settings.bstrChannelMode), "Mono");
  EXPECT_EQ(record.settings.nBitrate, 96);
  EXPECT_EQ(record.settings.bPrivate, 0);
}

TEST_F(MpegAudioDialogTest, ARecordWithoutStringsSelectsTheFirstItems) {
  tag_MpegAudioSettings settings;
  // 0 is in no bitrate list, so the dialog falls back to the first entry, 64 in stereo.
  settings.nBitrate = 0;
  CMpegAudioDialog dialog;
  dialog.m_pSettings = &settings;
  const INT_PTR result = Run(dialog, [](HWND w) {
    EXPECT_EQ(Text(w, IDC_MPEG_SAMPLE_RATE), "32000");
    EXPECT_EQ(Text(w, IDC_MPEG_CHANNEL_MODE), "Stereo");
    EXPECT_EQ(Text(w, IDC_MPEG_DEEMPHASIS), "None");
    EXPECT_EQ(Text(w, IDC_MPEG_BITRATE), "64");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  // OK fills in the strings the record lacked, taken from the selected items.
  EXPECT_EQ(Narrow(settings.bstrChannelMode), "Stereo");
  EXPECT_EQ(settings.nBitrate, 64);
  // A bare settings record has no owner to free its strings, unlike AudioRecord, so the test
  // releases those that OK stored in it.
  SysFreeString(settings.bstrSampleRate);
  SysFreeString(settings.bstrChannelMode);
  SysFreeString(settings.bstrDeEmphasis);
}
