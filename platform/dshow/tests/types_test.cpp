/*
 * Checks that the DirectShow definitions agree with the values that files and other programs rely
 * on: record layouts, byte order, GUIDs and numeric codes. It then exercises CMediaType, from its
 * defaults through deep copies and changes of the format block to matching against partial types.
 * No graph or COM initialisation is involved.
 */
#include <gtest/gtest.h>
#include <dshow/streams.h>
#include <win32/guid.h>

#include <cstring>

namespace {

TEST(DshowTypes, RecordsReachingFilesHaveTheirExactLayouts) {
  EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
  // The fields add up to 18 bytes; without packing, the DWORD members would pad the record to 20.
  EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
  EXPECT_EQ(offsetof(WAVEFORMATEX, nSamplesPerSec), 4u);
  EXPECT_EQ(offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8u);
  EXPECT_EQ(offsetof(WAVEFORMATEX, nBlockAlign), 12u);
  EXPECT_EQ(offsetof(WAVEFORMATEX, cbSize), 16u);
  // Two 16-byte rectangles and two 4-byte rates put AvgTimePerFrame at 40; its 8 bytes and the
  // 40-byte bitmap header complete the 88.
  EXPECT_EQ(sizeof(VIDEOINFOHEADER), 88u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, bmiHeader), 48u);
  EXPECT_EQ(sizeof(VIDEOINFOHEADER2), 112u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame), 40u);
  // The second version inserts 24 bytes ahead of the bitmap header, which moves from 48 to 72 and
  // ends at 112.
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, bmiHeader), 72u);
  EXPECT_EQ(offsetof(MPEG1VIDEOINFO, dwStartTimeCode), 88u);
  // The sequence header follows the 88-byte video header and two 4-byte fields: 88 + 4 + 4 = 96.
  EXPECT_EQ(offsetof(MPEG1VIDEOINFO, bSequenceHeader), 96u);

  // Little-endian bytes as a file holds them.
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = 44100;
  const BYTE* b = reinterpret_cast<const BYTE*>(&wfx);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[2], 2);
  // 44100 is 0xAC44, and the low byte comes first.
  EXPECT_EQ(b[4], 0x44);
  EXPECT_EQ(b[5], 0xAC);
}

TEST(DshowTypes, IdentifiersHaveTheirStandardValues) {
  struct {
    const GUID& g;
    const char* text;
  } table[] = {
      {MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}"},
      {MEDIATYPE_Audio, "{73647561-0000-0010-8000-00AA00389B71}"},
      {MEDIATYPE_Stream, "{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
      {MEDIASUBTYPE_RGB24, "{E436EB7D-524F-11CE-9F53-0020AF0BA770}"},
      {MEDIASUBTYPE_RGB565, "{E436EB7B-524F-11CE-9F53-0020AF0BA770}"},
      {MEDIASUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}"},
      {MEDIASUBTYPE_Avi, "{E436EB88-524F-11CE-9F53-0020AF0BA770}"},
      {MEDIASUBTYPE_MPEG2_PROGRAM, "{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}"},
      {FORMAT_VideoInfo, "{05589F80-C356-11CE-BF01-00AA0055595A}"},
      {FORMAT_VideoInfo2, "{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"},
      {FORMAT_WaveFormatEx, "{05589F81-C356-11CE-BF01-00AA0055595A}"},
      {TIME_FORMAT_MEDIA_TIME, "{7B785574-8C82-11CF-BC0C-00AA00AC74F6}"},
      {CLSID_FilterGraph, "{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
      {CLSID_FilterMapper2, "{CDA42200-BD88-11D0-BD4E-00A0C911CE86}"},
      {CLSID_SystemDeviceEnum, "{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}"},
      {CLSID_VideoCompressorCategory, "{33D9A760-90C8-11D0-BD43-00A0C911CE86}"},
      {IID_IBaseFilter, "{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
      {IID_IMediaSeeking, "{36B73880-C2C8-11CF-8B46-00805F6CEF60}"},
  };
  for (const auto& row : table) EXPECT_EQ(GuidToString(row.g), row.text);
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, 0x00040103);
  // HRESULT is signed and failure codes are negative, so the cast is needed to compare with the
  // unsigned literal.
  EXPECT_EQ(static_cast<DWORD>(VFW_E_NOT_CONNECTED), 0x80040209u);
  EXPECT_EQ(EC_COMPLETE, 1);
  EXPECT_EQ(EC_ERRORABORT, 3);
  EXPECT_EQ(MERIT_DO_NOT_USE, 0x200000);
}

TEST(DshowMediaType, NewTypeDefaultsAndDeepCopies) {
  CMediaType mt;
  EXPECT_EQ(mt.lSampleSize, 1u);
  EXPECT_TRUE(mt.bFixedSizeSamples);
  EXPECT_EQ(mt.pbFormat, nullptr);

  mt.SetType(&MEDIATYPE_Video);
  BYTE* f = mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
  ASSERT_NE(f, nullptr);
  for (size_t i = 0; i < sizeof(VIDEOINFOHEADER); ++i) EXPECT_EQ(f[i], 0);
  reinterpret_cast<VIDEOINFOHEADER*>(f)->AvgTimePerFrame = 400000;

  CMediaType copy(mt);
  EXPECT_TRUE(copy == mt);
  EXPECT_NE(copy.pbFormat, mt.pbFormat);
  // With a shared format block this write would also change mt, which must keep 400000.
  reinterpret_cast<VIDEOINFOHEADER*>(copy.pbFormat)->AvgTimePerFrame = 1;
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame, 400000);
  EXPECT_FALSE(copy == mt);

  // Growing keeps the old bytes and zeroes the rest.
  BYTE* g = mt.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER) + 8);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(g)->AvgTimePerFrame, 400000);
  for (size_t i = sizeof(VIDEOINFOHEADER); i < sizeof(VIDEOINFOHEADER) + 8; ++i) EXPECT_EQ(g[i], 0);

  // Setting a format from its own block is safe.
  EXPECT_TRUE(mt.SetFormat(mt.pbFormat, 8));
  // The type shrinks to the first 8 bytes of its own block, so the source must still be readable
  // while the new format is stored.
  EXPECT_EQ(mt.cbFormat, 8u);

  // Allocates the structure and its own copy of the format block; DeleteMediaType frees both.
  AM_MEDIA_TYPE* task = CreateMediaType(&mt);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->cbFormat, 8u);
  EXPECT_EQ(std::memcmp(task->pbFormat, mt.pbFormat, 8), 0);
  DeleteMediaType(task);

  // A sample size of 0 stands for samples of variable size.
  mt.SetSampleSize(0);
  EXPECT_FALSE(mt.IsFixedSize());
}

TEST(DshowMediaType, PartialTypesMatchWhatTheyName) {
  CMediaType full;
  full.SetType(&MEDIATYPE_Video);
  full.SetSubtype(&MEDIASUBTYPE_RGB24);
  full.SetFormatType(&FORMAT_VideoInfo);
  // Fields left unset act as wildcards. The major type alone matches the full type, but once RGB32
  // is named against RGB24 the match fails.
  CMediaType partial;
  partial.SetType(&MEDIATYPE_Video);
  EXPECT_TRUE(partial.IsPartiallySpecified());
  EXPECT_TRUE(full.MatchesPartial(&partial));
  partial.SetSubtype(&MEDIASUBTYPE_RGB32);
  EXPECT_FALSE(full.MatchesPartial(&partial));
}

}  // namespace
