// The option dialogs as the main dialog's pages open them: each seeded from
// the engine's records, stored back only when it ends with OK. Driven by
// control id inside the nested modal dialogs.
#include "job_test_support.h"
#include "main_dialog.h"
#include "main_resource.h"
#include "option_dialogs.h"
#include "options_resource.h"

#include <mfc/testing.h>

#include <functional>

namespace seams = selvane::mfc::testing;
namespace fs = std::filesystem;
using namespace jobtest;

namespace {

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::string Text(HWND h) {
  char text[1024] = {0};
  GetWindowText(h, text, sizeof text);
  return text;
}

class OptionLaunchTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
    video = dir.File("clip.avi");
    ASSERT_TRUE(MakeClip(video, 1, 60, 120, 180, 176, 144));
    main.m_strSource = video;
    main.m_strDestination = dir.path;
    main.m_nOutputKind = OUTPUT_AVI;
    main.m_outputPage.m_bIncludeAudio = 1;
    main.m_outputPage.m_strAudioCodec = "No compressed (PCM)";
    main.m_outputPage.m_strImageType = "JPEG";
  }
  void TearDown() override { seams::ResetSeams(); }

  // Runs the main dialog; `drive` works in it, `answer` in each option dialog.
  void Run(const std::function<void(CMainDialog&)>& drive, const std::function<void(CDialog&)>& answer) {
    seams::SetModalHook([&](CDialog& shown) {
      AfxPumpMessages(50);
      if (&shown != &main) {
        ++optionDialogs;
        answer(shown);
        return;
      }
      drive(main);
      seams::Click(Item(main.m_hWnd, IDCANCEL));
    });
    main.DoModal();
    seams::SetModalHook(nullptr);
  }

  TempDir dir;
  std::string video;
  CMainDialog main;
  int optionDialogs = 0;
};

HWND OutputItem(CMainDialog& d, int id) { return Item(d.m_outputPage.m_hWnd, id); }

}  // namespace

// PCM Format: seeded with the stored indexes and the probed source; OK
// stores the three choices, Cancel keeps them.
TEST_F(OptionLaunchTest, PcmFormatIsSeededAndStoredOnOk) {
  main.m_engine.m_pcmFormatSettings.nRateIndex = 3;
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Run([](CMainDialog& d) { seams::Click(OutputItem(d, IDC_AUDIO_FORMAT_OPTIONS)); },
        [&](CDialog& shown) {
          auto* pcm = dynamic_cast<CPcmFormatDialog*>(&shown);
          ASSERT_NE(pcm, nullptr);
          EXPECT_EQ(pcm->m_nSourceRate, 22050);
          EXPECT_EQ(pcm->m_nSourceChannels, 1);
          EXPECT_EQ(pcm->m_nSourceBytesPerSample, 2);
          EXPECT_EQ(pcm->m_nRateIndex, 3);
          seams::Click(Item(pcm->m_hWnd, IDC_PCM_44100));
          seams::Click(Item(pcm->m_hWnd, IDC_PCM_STEREO));
          seams::Click(Item(pcm->m_hWnd, IDC_PCM_8BIT));
          seams::Click(Item(pcm->m_hWnd, ok ? IDOK : IDCANCEL));
        });
    const tag_PcmFormatSettings& pcm = main.m_engine.m_pcmFormatSettings;
    EXPECT_EQ(pcm.nRateIndex, ok ? 8 : 3);
    EXPECT_EQ(pcm.nChannels, ok ? 2 : 0);
    EXPECT_EQ(pcm.nPrecision, ok ? 1 : 0);
  }
  EXPECT_EQ(optionDialogs, 2);
}

// In MP3 mode the audio options are always those of "MPEG Layer-3",
// whatever the audio list shows; OK stores the chosen index as AudioPos.
TEST_F(OptionLaunchTest, Mp3AudioOptionsUseTheMp3Codec) {
  main.m_nOutputKind = OUTPUT_MP3;
  main.m_engine.m_nAudioFormatIndex = 5;
  tag_CompressorEntry* seen = nullptr;
  bool shown = false;
  Run([](CMainDialog& d) { seams::Click(OutputItem(d, IDC_AUDIO_FORMAT_OPTIONS)); },
      [&](CDialog& dialog) {
        auto* formats = dynamic_cast<CAudioFormatDialog*>(&dialog);
        ASSERT_NE(formats, nullptr);
        shown = true;
        seen = formats->m_pEntry;
        EXPECT_EQ(formats->m_pEngine, &main.m_engine);
        EXPECT_EQ(formats->m_nChosenIndex, 5);
        formats->EndDialog(IDCANCEL);
      });
  EXPECT_TRUE(shown);
  EXPECT_EQ(seen, main.m_engine.FindAudioCompressor("MPEG Layer-3"));
  EXPECT_EQ(main.m_engine.m_nAudioFormatIndex, 5);
}

// Video Advanced: an unset size is probed from the source first (and stays
// probed after Cancel); OK stores the typed size and the flags.
TEST_F(OptionLaunchTest, VideoAdvancedProbesTheSizeAndStoresOnOk) {
  main.m_engine.m_resizeSettings.nWidth = 640;  // height 0: both come from the source
  main.m_engine.m_colourSettings.nInputIndex = 2;
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Run([](CMainDialog& d) { seams::Click(OutputItem(d, IDC_VIDEO_ADVANCED)); },
        [&](CDialog& shown) {
          auto* advanced = dynamic_cast<CVideoAdvancedDialog*>(&shown);
          ASSERT_NE(advanced, nullptr);
          EXPECT_EQ(std::string(advanced->m_strWidth), "176");
          EXPECT_EQ(std::string(advanced->m_strHeight), "144");
          EXPECT_EQ(advanced->m_nInputDepth, 2);
          EXPECT_EQ(advanced->m_bResize, 0);
          if (!ok) {
            seams::Click(Item(advanced->m_hWnd, IDCANCEL));
            return;
          }
          HWND page = advanced->m_resizePage.m_hWnd;
          seams::TypeText(Item(page, IDC_WIDTH), "320");
          seams::TypeText(Item(page, IDC_HEIGHT), "240");
          seams::Click(Item(page, IDC_RESIZE_USE_RESIZE));
          seams::Click(Item(advanced->m_hWnd, IDOK));
        });
    const tag_ResizeSettings& r = main.m_engine.m_resizeSettings;
    EXPECT_EQ(r.nWidth, ok ? 320 : 176);
    EXPECT_EQ(r.nHeight, ok ? 240 : 144);
    EXPECT_EQ(main.m_outputPage.m_bResize, ok ? 1 : 0);
  }
}

// "MPEG-1" opens the MPEG Video dialog even without such a compressor.
TEST_F(OptionLaunchTest, MpegVideoBitrateIsStoredOnOk) {
  main.m_engine.m_mpegVideoSettings.nBitrate = 48000;
  Run([](CMainDialog& d) {
        d.m_nOutputKind = OUTPUT_MPEG1;
        d.UpdateOutputPage();
        seams::Click(OutputItem(d, IDC_VIDEO_FORMAT_OPTIONS));
      },
      [&](CDialog& shown) {
        auto* mpeg = dynamic_cast<CMpegVideoDialog*>(&shown);
        ASSERT_NE(mpeg, nullptr);
        EXPECT_EQ(Text(Item(mpeg->m_hWnd, IDC_MPEG_VIDEO_BITRATE)), "48000");
        seams::TypeText(Item(mpeg->m_hWnd, IDC_MPEG_VIDEO_BITRATE), "96000");
        seams::Click(Item(mpeg->m_hWnd, IDOK));
      });
  EXPECT_EQ(main.m_engine.m_mpegVideoSettings.nBitrate, 96000);
}

// Image Settings from the output page offers the image-source choice and
// takes the encoder list's format; from the thumbnail page it takes the
// output kind's format and offers no choice. OK stores the record and the quality.
TEST_F(OptionLaunchTest, ImageSettingsFromBothPages) {
  main.m_outputPage.m_bCreateThumbnail = 1;
  main.m_engine.m_imageSettings.nWidth = 90;
  main.m_engine.m_nJpegQuality = 60;
  struct Seen {
    std::string format, source;
    int radios = -1, width = -1;
  };
  std::vector<Seen> seen;
  Run([](CMainDialog& d) {
        seams::Click(OutputItem(d, IDC_THUMBNAIL_ADVANCED));
        seams::PickItem(Item(d.m_hWnd, IDC_OUTPUT_KIND), OUTPUT_TIFF);
        seams::Click(Item(d.m_thumbnailPage.m_hWnd, IDC_IMAGE_ADVANCED));
      },
      [&](CDialog& shown) {
        auto* settings = dynamic_cast<CImageSettingsDialog*>(&shown);
        ASSERT_NE(settings, nullptr);
        seen.push_back({std::string(settings->m_strFormatName), std::string(settings->m_generalPage.m_strSourcePath),
                        settings->m_bRadiosEnabled, settings->m_generalPage.m_nWidth});
        settings->m_generalPage.m_nWidth += 10;
        settings->m_qualityPage.m_nQuality = 40;
        settings->EndDialog(IDOK);
      });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].format, "JPEG");
  EXPECT_EQ(seen[0].radios, 1);
  EXPECT_EQ(seen[0].source, video);
  EXPECT_EQ(seen[0].width, 90);
  EXPECT_EQ(seen[1].format, "TIFF");
  EXPECT_EQ(seen[1].radios, 0);
  EXPECT_EQ(seen[1].width, 100);
  EXPECT_EQ(main.m_engine.m_imageSettings.nWidth, 110);
  EXPECT_EQ(main.m_engine.m_nJpegQuality, 40);
  if (tag_ImageEncoderEntry* jpeg = main.m_engine.FindImageEncoder("JPEG")) {
    EXPECT_EQ(jpeg->nQuality, 40);
  }
}

// A listed compressor without a dialog of its own gets the Compression
// Settings dialog on the listed filter instance.
TEST_F(OptionLaunchTest, CompressorOptionsOpenOnTheListedFilter) {
  std::string chosen;
  IBaseFilter* handed = nullptr;
  Run([&](CMainDialog& d) {
        HWND list = OutputItem(d, IDC_VIDEO_CODEC);
        if (SendMessage(list, CB_GETCOUNT, 0, 0) < 2) return;
        seams::PickItem(list, 1);
        char text[256] = {0};
        SendMessage(list, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
        chosen = text;
        seams::Click(OutputItem(d, IDC_VIDEO_FORMAT_OPTIONS));
      },
      [&](CDialog& shown) {
        auto* settings = dynamic_cast<CCompressionSettingsDialog*>(&shown);
        ASSERT_NE(settings, nullptr);
        handed = settings->m_pFilter;
        seams::Click(Item(settings->m_hWnd, IDCANCEL));
      });
  if (chosen.empty()) GTEST_SKIP() << "no video compressor is listed";
  EXPECT_EQ(optionDialogs, 1);
  EXPECT_NE(handed, nullptr);
  EXPECT_EQ(handed, main.m_engine.FindVideoCompressorFilter(chosen));
}

// The source's own image settings: an unset image size takes the video
// resize size when both are set, else the source's frame size; the dialog
// gets no source path and no image-source choice.
TEST_F(OptionLaunchTest, ImageSettingsForSourceFillAnUnsetSize) {
  struct Case {
    LONG resizeWidth, resizeHeight, expectedWidth, expectedHeight;
  };
  for (const Case& c : {Case{320, 240, 320, 240}, Case{320, 0, 176, 144}}) {
    CMediaEngine engine;
    engine.m_resizeSettings.nWidth = c.resizeWidth;
    engine.m_resizeSettings.nHeight = c.resizeHeight;
    int width = -1, height = -1, radios = -1;
    std::string source = "unset";
    seams::SetModalHook([&](CDialog& shown) {
      auto* settings = dynamic_cast<CImageSettingsDialog*>(&shown);
      ASSERT_NE(settings, nullptr);
      width = settings->m_generalPage.m_nWidth;
      height = settings->m_generalPage.m_nHeight;
      radios = settings->m_bRadiosEnabled;
      source = settings->m_generalPage.m_strSourcePath.GetString();
      settings->EndDialog(IDCANCEL);
    });
    engine.ShowImageSettingsForSource(video, "PNG");
    seams::SetModalHook(nullptr);
    EXPECT_EQ(width, c.expectedWidth);
    EXPECT_EQ(height, c.expectedHeight);
    EXPECT_EQ(radios, 0);
    EXPECT_EQ(source, "");
    // Cancel stores nothing back, but the filled size stays.
    EXPECT_EQ(engine.m_imageSettings.nWidth, c.expectedWidth);
  }
}
