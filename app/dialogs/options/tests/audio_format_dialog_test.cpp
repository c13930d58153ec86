// The Audio formats dialog over the engine's codec catalogue and its real
// audio compressors.
#include "audio_format_dialog.h"
#include "options_resource.h"

#include "option_test_support.h"

#include <cstdio>
#include <cstring>

using namespace option_tests;

namespace {

constexpr WORD kMp3 = 0x55;

// Runs the dialog on an engine with the real compressors loaded. Each test gets its own engine and
// entry, so changing the catalogue or the chosen format does not affect other tests.
class AudioFormatDialogTest : public OptionDialogTest {
protected:
  void SetUp() override {
    OptionDialogTest::SetUp();
    engine.LoadAudioCompressors();
    entry = engine.FindAudioCompressor("MPEG Layer-3");
    // These checks stop a test early on a machine without this compressor, before a null entry is
    // used.
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(engine.GetCompressorFormatTag(entry), kMp3);
  }
  // The catalogue's formats of that tag, first driver only, in order.
  std::vector<tag_CodecFormatEntry*> FirstDriverFormats(WORD tag) {
    std::vector<tag_CodecFormatEntry*> out;
    for (const auto& driver : engine.m_codecCatalog.m_drivers) {
      for (const auto& f : driver->formats)
        if (f->Format()->wFormatTag == tag) out.push_back(f.get());
      // Stops at the first driver that has any format of the tag, which is the same list the
      // dialog is expected to show.
      if (!out.empty()) break;
    }
    return out;
  }
  // A driver of hand-made formats of one tag, appended to the catalogue.
  void AddDriver(const std::vector<std::pair<const char*, WORD>>& formats, WORD tag) {
    auto driver = std::make_unique<tag_CodecDriverEntry>();
    for (const auto& [name, blockAlign] : formats) {
      auto f = std::make_unique<tag_CodecFormatEntry>();
      // The buffer gets its full size before the fields are written through Format().
      f->format.assign(sizeof(WAVEFORMATEX), 0);
      WAVEFORMATEX* wfx = f->Format();
      wfx->wFormatTag = tag;
      wfx->nChannels = 2;
      wfx->nSamplesPerSec = 44100;
      wfx->nAvgBytesPerSec = 16000;
      wfx->nBlockAlign = blockAlign;
      std::snprintf(f->details.szFormat, sizeof f->details.szFormat, "%s", name);
      f->details.pwfx = wfx;
      driver->formats.push_back(std::move(f));
    }
    // Appended drivers come last, so a test that wants them listed first has to clear the
    // catalogue beforehand.
    engine.m_codecCatalog.m_drivers.push_back(std::move(driver));
  }
  std::vector<std::string> Listed(HWND w) {
    std::vector<std::string> out;
    HWND list = Item(w, IDC_FORMAT_LIST);
    const int count = int(::SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      // LB_GETTEXT takes no buffer size, so an item may have at most 255 characters here.
      char buffer[256] = {0};
      ::SendMessage(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
      out.emplace_back(buffer);
    }
    return out;
  }
  // LB_GETCURSEL returns LB_ERR, which is -1, when no item is selected.
  static int Selected(HWND w) { return int(::SendMessage(Item(w, IDC_FORMAT_LIST), LB_GETCURSEL, 0, 0)); }
  CMediaEngine engine;
  tag_CompressorEntry* entry = nullptr;
};

// Formats the expected block rate with the same rounding as the dialog's text; 16000.0 / 418
// becomes "38.3 blocks/sec".
std::string Printf(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

}  // namespace

TEST_F(AudioFormatDialogTest, ListsTheCompressorsFormatsAndShowsTheChosenOnesInformation) {
  const auto formats = FirstDriverFormats(kMp3);
  // Items 1 and 2 are both used below, so at least three formats are needed.
  ASSERT_GE(formats.size(), 3u);
  CAudioFormatDialog dialog;
  dialog.m_pEntry = entry;
  dialog.m_pEngine = &engine;
  // Starting at 1 rather than 0 shows that the preset index is honoured and not just a default
  // selection.
  dialog.m_nChosenIndex = 1;
  const INT_PTR result = Run(dialog, [&](HWND w) {
    EXPECT_EQ(Text(w), "Audio");
    std::vector<std::string> expected;
    for (auto* f : formats) expected.emplace_back(f->details.szFormat);
    EXPECT_EQ(Listed(w), expected);
    EXPECT_EQ(Selected(w), 1);
    const WAVEFORMATEX* wfx = formats[1]->Format();
    EXPECT_EQ(Text(w, IDC_FORMAT_TAG), "0x0055");
    EXPECT_EQ(Text(w, IDC_FORMAT_BLOCK), std::to_string(wfx->nBlockAlign) + " bytes");
    EXPECT_EQ(Text(w, IDC_FORMAT_RATE), std::to_string(wfx->nAvgBytesPerSec) + " bytes/sec");
    EXPECT_EQ(Text(w, IDC_FORMAT_GRANULARITY),
              Printf("%.1f blocks/sec", double(wfx->nAvgBytesPerSec) / wfx->nBlockAlign));
    // Picking another item shows its information.
    seams::PickItem(Item(w, IDC_FORMAT_LIST), 2);
    const WAVEFORMATEX* other = formats[2]->Format();
    EXPECT_EQ(Text(w, IDC_FORMAT_RATE), std::to_string(other->nAvgBytesPerSec) + " bytes/sec");
    SaveImage(w, "audio_format_dialog");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nChosenIndex, 2);
  // The entry must point at the catalogue's own format, so this compares addresses and not
  // contents.
  EXPECT_EQ(entry->pChosenFormat, formats[2]->Format());
}

TEST_F(AudioFormatDialogTest, AnEarlierChoiceIsFoundByContentAndCancelKeepsIt) {
  const auto formats = FirstDriverFormats(kMp3);
  ASSERT_GE(formats.size(), 3u);
  // A copy in other memory, as after the list was built again.
  std::vector<BYTE> copy(formats[2]->format);
  // The address differs from the one in the catalogue, so only a comparison of the bytes can lead
  // to item 2.
  entry->pChosenFormat = reinterpret_cast<WAVEFORMATEX*>(copy.data());
  CAudioFormatDialog dialog;
  dialog.m_pEntry = entry;
  dialog.m_pEngine = &engine;
  // Index 0 disagrees with the entry's format on purpose: item 2 being selected proves that the
  // earlier choice wins over the index.
  dialog.m_nChosenIndex = 0;
  const INT_PTR result = Run(dialog, [&](HWND w) {
    EXPECT_EQ(Selected(w), 2);
    seams::PickItem(Item(w, IDC_FORMAT_LIST), 0);
    Cancel(w);
  });
  EXPECT_EQ(result, IDCANCEL);
  // The pick of item 0 must leave no trace after Cancel, neither in the entry nor in the index.
  EXPECT_EQ(entry->pChosenFormat, reinterpret_cast<WAVEFORMATEX*>(copy.data()));
  EXPECT_EQ(dialog.m_nChosenIndex, 0);
  // The entry outlives the local copy, so the pointer is cleared before the copy's memory goes
  // away.
  entry->pChosenFormat = nullptr;
}

TEST_F(AudioFormatDialogTest, AnIndexBeyondTheListSelectsNothingAndOkStoresMinusOne) {
  CAudioFormatDialog dialog;
  dialog.m_pEntry = entry;
  dialog.m_pEngine = &engine;
  // Assumes that the compressor has no more than 500 formats, so that the index lies beyond the
  // list.
  dialog.m_nChosenIndex = 500;
  const INT_PTR result = Run(dialog, [&](HWND w) {
    EXPECT_FALSE(Listed(w).empty());
    EXPECT_EQ(Selected(w), -1);
    EXPECT_EQ(Text(w, IDC_FORMAT_TAG), "");
    EXPECT_EQ(Text(w, IDC_FORMAT_RATE), "");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nChosenIndex, -1);
  EXPECT_EQ(entry->pChosenFormat, nullptr);
}

TEST_F(AudioFormatDialogTest, OnlyTheFirstDriverWithTheTagIsListed) {
  // The real drivers have to go, or one of them would be the first with the tag. The entry found
  // in SetUp belongs to the compressors and is still used.
  engine.m_codecCatalog.m_drivers.clear();
  AddDriver({{"No blocks", 0}, {"Blocks of 418", 418}}, kMp3);
  // Has the same tag as the first driver, so only its position can keep it off the list.
  AddDriver({{"Second driver", 418}}, kMp3);
  CAudioFormatDialog dialog;
  dialog.m_pEntry = entry;
  dialog.m_pEngine = &engine;
  dialog.m_nChosenIndex = 0;
  Run(dialog, [&](HWND w) {
    EXPECT_EQ(Listed(w), (std::vector<std::string>{"No blocks", "Blocks of 418"}));
    // A format without a block size shows no block rate.
    EXPECT_EQ(Text(w, IDC_FORMAT_BLOCK), "0 bytes");
    // A block size of 0 would make the division meaningless, so the field is expected to stay
    // empty.
    EXPECT_EQ(Text(w, IDC_FORMAT_GRANULARITY), "");
    seams::PickItem(Item(w, IDC_FORMAT_LIST), 1);
    EXPECT_EQ(Text(w, IDC_FORMAT_GRANULARITY), Printf("%.1f blocks/sec", 16000.0 / 418));
    Cancel(w);
  });
}

TEST_F(AudioFormatDialogTest, WithoutACompressorNothingIsListedAndOkStoresOnlyTheIndex) {
  CAudioFormatDialog dialog;
  dialog.m_pEntry = nullptr;
  dialog.m_pEngine = &engine;
  // The stale index 3 must come back as -1, because an empty list has no selection to store.
  dialog.m_nChosenIndex = 3;
  const INT_PTR result = Run(dialog, [&](HWND w) {
    EXPECT_TRUE(Listed(w).empty());
    EXPECT_EQ(Text(w, IDC_FORMAT_TAG), "");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nChosenIndex, -1);
}
