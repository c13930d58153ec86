/*
 * Checks the driver catalogue against the machine's own Audio Compression Manager. One Refresh
 * fills the catalogue and writes a listing; the driver count, the listing and the stored formats
 * are then compared with direct acm calls. The lookups by tag, format and index run last on the
 * same catalogue, so the results depend on the installed drivers.
 */
#include <imaging/audio_driver_catalog.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

TEST(AudioDriverCatalog, ListsEveryDriverWithWholeFormats) {
  imaging_test::TempDir dir;
  const std::string listing = dir / "listing.txt";
  std::FILE* out = std::fopen(listing.c_str(), "w");
  ASSERT_TRUE(out);
  CAudioDriverCatalog catalog;
  EXPECT_EQ(catalog.Refresh(out), 1);
  std::fclose(out);

  DWORD drivers = 0;
  ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_DRIVERS, &drivers), MMSYSERR_NOERROR);
  ASSERT_EQ(catalog.Drivers().size(), drivers);
  const std::vector<BYTE> text = imaging_test::ReadFileBytes(listing);
  const std::string s(text.begin(), text.end());
  std::size_t lines = 0;
  for (std::size_t at = s.find(" id: "); at != std::string::npos; at = s.find(" id: ", at + 1)) ++lines;
  EXPECT_EQ(lines, drivers);
  EXPECT_NE(s.find("H  supports:\n"), std::string::npos);

  bool sawExtra = false;
  for (const auto& entry : catalog.Drivers()) {
    EXPECT_NE(entry->id, nullptr);
    EXPECT_NE(entry->details.szShortName[0], '\0');
    EXPECT_FALSE(entry->formats.empty()) << entry->details.szShortName;
    HACMDRIVER driver = nullptr;
    ASSERT_EQ(acmDriverOpen(&driver, entry->id, 0), MMSYSERR_NOERROR);
    for (const auto& f : entry->formats) {
      const WAVEFORMATEX* w = f->Format();
      ASSERT_GE(f->format.size(), sizeof(WAVEFORMATEX));
      // The details must point into the record's own bytes, not at a buffer that was used only
      // while enumerating.
      EXPECT_EQ(reinterpret_cast<const BYTE*>(f->details.pwfx), f->format.data());
      EXPECT_EQ(w->wFormatTag, f->details.dwFormatTag);
      // PCM is left out because cbSize carries no meaning for that tag.
      if (w->wFormatTag != WAVE_FORMAT_PCM) {
        // The copy holds the extra bytes the format announces, as the driver gave them.
        ASSERT_EQ(f->format.size(), sizeof(WAVEFORMATEX) + w->cbSize);
        if (w->cbSize > 0) sawExtra = true;
        // The driver is asked again for the same index and tag into a separate zeroed buffer, so
        // the comparison does not rest on the catalogue's own copy.
        std::vector<BYTE> fresh(512, 0);
        ACMFORMATDETAILS d;
        std::memset(&d, 0, sizeof d);
        d.cbStruct = sizeof d;
        d.dwFormatIndex = f->details.dwFormatIndex;
        d.dwFormatTag = f->details.dwFormatTag;
        d.pwfx = reinterpret_cast<LPWAVEFORMATEX>(fresh.data());
        d.cbwfx = static_cast<DWORD>(fresh.size());
        ASSERT_EQ(acmFormatDetails(driver, &d, ACM_FORMATDETAILSF_INDEX), MMSYSERR_NOERROR);
        EXPECT_EQ(std::memcmp(fresh.data(), f->format.data(), f->format.size()), 0);
      }
    }
    acmDriverClose(driver, 0);
    EXPECT_EQ(CAudioDriverCatalog::ProbeDriver(entry->id, 0, 0), TRUE);
  }
  // Without at least one format that has extra bytes, the size and byte checks above would prove
  // little about them.
  EXPECT_TRUE(sawExtra);

  const tag_AudioDriverEntry* pcm = catalog.FindDriverWithTag(WAVE_FORMAT_PCM);
  ASSERT_NE(pcm, nullptr);
  for (const auto& f : pcm->formats) EXPECT_EQ(f->details.dwFormatTag, static_cast<DWORD>(WAVE_FORMAT_PCM));
  const tag_AudioFormatRecord* first = pcm->formats.front().get();
  WAVEFORMATEX wanted = *first->Format();
  EXPECT_EQ(CAudioDriverCatalog::FindFormat(*pcm, wanted), first);
  EXPECT_EQ(CAudioDriverCatalog::FindPcmFormat(*pcm, first->details.dwFormatIndex), first);
  // Only the sample rate is changed to an unusual value, so a lookup that ignored the rate would
  // still find a format and fail here.
  wanted.nSamplesPerSec = 12345;
  EXPECT_EQ(CAudioDriverCatalog::FindFormat(*pcm, wanted), nullptr);

  const HACMDRIVERID mp3 = catalog.FindMp3DriverId();
  const tag_AudioDriverEntry* withMp3 = catalog.FindDriverWithTag(WAVE_FORMAT_MPEGLAYER3);
  // Both searches must agree: either both find an MP3 driver or neither does.
  EXPECT_EQ(mp3 != nullptr, withMp3 != nullptr);
  if (withMp3) {
    EXPECT_EQ(withMp3->id, mp3);
  }
}
