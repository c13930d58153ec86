/*
 * Lays out small AVI files in memory through CAviFileChunk and FinishAviFile, then takes the bytes
 * apart to check headers, index, padding and error codes. Builder links the two: AddData reserves
 * room for a chunk and moves the running position, Add copies the payload to the reserved place,
 * and Finish has the headers and index written around it, so it comes last. WalkRiff then yields
 * the report that tests read by byte offset into the header bodies. One test also hands the file
 * to ffprobe and ffmpeg and compares what they read back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../src/avi_chunks.h"
#include "memory_stream.h"
#include "riff_walker.h"

namespace {

// Keeps a media type together with the bytes of its format block. The format pointer is set only
// on conversion, in a copy, so an OwnedType can be returned by value without its pointer going
// stale.
struct OwnedType {
  AM_MEDIA_TYPE mt{};
  std::vector<BYTE> format;
  operator CAviStreamType() const {
    AM_MEDIA_TYPE copy = mt;
    copy.cbFormat = static_cast<ULONG>(format.size());
    copy.pbFormat = const_cast<BYTE*>(format.data());
    return CAviStreamType(copy);
  }
};

// A palette follows directly after the VIDEOINFOHEADER, four bytes per entry, filled with 1, 2, 3
// and so on, wrapping to 0 after 255, so a lost or shifted byte shows. The frame time of 400000
// units of 100 ns is 40 ms, or 25 frames a second.
OwnedType VideoType(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB, DWORD paletteEntries = 0) {
  OwnedType t;
  t.mt.majortype = MEDIATYPE_Video;
  t.mt.formattype = FORMAT_VideoInfo;
  t.format.resize(sizeof(VIDEOINFOHEADER) + paletteEntries * 4);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(t.format.data());
  vih->AvgTimePerFrame = 400000;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = bits;
  vih->bmiHeader.biCompression = compression;
  vih->bmiHeader.biClrUsed = paletteEntries;
  for (DWORD i = 0; i < paletteEntries * 4; ++i) t.format[sizeof(VIDEOINFOHEADER) + i] = BYTE(i + 1);
  return t;
}

OwnedType PcmType(WORD channels, DWORD rate) {
  OwnedType t;
  t.mt.majortype = MEDIATYPE_Audio;
  t.mt.formattype = FORMAT_WaveFormatEx;
  t.format.resize(sizeof(WAVEFORMATEX));
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(t.format.data());
  wfx->wFormatTag = WAVE_FORMAT_PCM;
  wfx->nChannels = channels;
  wfx->nSamplesPerSec = rate;
  wfx->wBitsPerSample = 16;
  wfx->nBlockAlign = WORD(channels * 2);
  wfx->nAvgBytesPerSec = rate * channels * 2;
  return t;
}

AM_SAMPLE2_PROPERTIES Props(bool sync) {
  AM_SAMPLE2_PROPERTIES p{};
  p.dwSampleFlags = sync ? AM_SAMPLE_SPLICEPOINT : 0;
  return p;
}

// Lays out one file: the data bytes go where the file writer would put them.
struct Builder {
  // The root is given this variable and moves it on as chunks are added, so it is declared before
  // root and outlives it.
  ULONGLONG position = 0;
  MemoryStream stream;
  tag_AviStats stats;
  std::unique_ptr<CAviFileChunk> root;

  explicit Builder(std::vector<CAviStreamType> streams, const tag_ChunkSpill& spill = {}) {
    root = std::make_unique<CAviFileChunk>(position, streams, spill);
    for (const auto& s : streams)
      if (s.BitmapHeader()) stats.videoType = s;
  }
  ULONGLONG Add(int streamIndex, const std::vector<BYTE>& data, bool sync = true) {
    // Taken before AddData moves the position; the payload starts after the chunk's 8 bytes of id
    // and size.
    ULONGLONG at = position + 8;
    EXPECT_EQ(root->AddData(data.size(), streamIndex, Props(sync)), S_OK);
    if (stream.bytes.size() < at + data.size()) stream.bytes.resize(at + data.size());
    std::copy(data.begin(), data.end(), stream.bytes.begin() + at);
    return at;
  }
  HRESULT Finish() { return FinishAviFile(*root, stats, &stream); }
};

// /dev/full opens normally but refuses data as if the disk had no space, so the failure comes at
// the spill, not at the open.
std::FILE* FullDisk() { return std::fopen("/dev/full", "w+"); }
std::FILE* NoTemporaryFile() { return nullptr; }

// Compressed video with key and other frames, odd-sized, between audio chunks.
std::vector<BYTE> LayOutRun(int chunks, const tag_ChunkSpill& spill) {
  Builder b({VideoType(16, 16, 24, MAKEFOURCC('M', 'J', 'P', 'G')), PcmType(1, 8000)}, spill);
  // Even steps are video of 101 + i bytes and odd steps audio of 64 + i, so each length is odd and
  // needs a pad byte. Steps 0, 6, 12 and so on are key frames, one video frame in three.
  for (int i = 0; i < chunks; ++i) {
    if (i % 2) b.Add(1, std::vector<BYTE>(64 + i, BYTE(i)));
    else b.Add(0, std::vector<BYTE>(101 + i, BYTE(i)), i % 6 == 0);
  }
  EXPECT_EQ(b.Finish(), S_OK);
  return b.stream.bytes;
}

uint32_t Field(const std::vector<uint8_t>& body, size_t offset) { return RiffLe32(&body[offset]); }

std::string TempPath(const char* name) {
  char dir[] = "/tmp/avichunksXXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  return std::string(dir) + "/" + name;
}

// Returns what the command prints on standard output. Error text is included only where the
// command redirects it, and the exit status is not passed on.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

TEST(AviChunks, EmptyRunHasHeadersEmptyMoviAndEmptyIndex) {
  Builder b({VideoType(32, 16, 24)});
  ASSERT_EQ(b.Finish(), S_OK);
  RiffReport r = WalkRiff(b.stream.bytes);
  EXPECT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_EQ(r.avih.size(), 56u);
  // One more than the number of video chunks, so an empty run gives 1.
  EXPECT_EQ(Field(r.avih, 16), 1u);  // dwTotalFrames
  EXPECT_EQ(Field(r.avih, 12), 0x30u);
  EXPECT_EQ(Field(r.avih, 4), 5151795u);
  EXPECT_TRUE(r.index.empty());
  EXPECT_EQ(r.chunks.back().id, "idx1");
  EXPECT_EQ(r.chunks.back().size, 0u);
}

TEST(AviChunks, VideoAndAudioHeadersIndexAndPadding) {
  OwnedType video = VideoType(33, 4, 24);  // odd row bytes: 99 per row, 396 per frame
  OwnedType audio = PcmType(2, 44100);
  Builder b({video, audio});
  std::vector<BYTE> frame(33 * 3 * 4 + 1, 7);  // odd length shows the pad byte
  ULONGLONG first = b.Add(0, frame);
  ULONGLONG second = b.Add(1, std::vector<BYTE>(1764, 3));
  // 397 payload bytes, one pad byte and the next chunk's 8-byte header put the second payload 406
  // bytes after the first.
  EXPECT_EQ(second, first + frame.size() + 1 + 8);
  b.Add(0, frame);
  ASSERT_EQ(b.Finish(), S_OK);

  RiffReport r = WalkRiff(b.stream.bytes);
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  EXPECT_EQ(Field(r.avih, 0), 40000u);   // dwMicroSecPerFrame
  EXPECT_EQ(Field(r.avih, 16), 3u);      // two video chunks + 1
  EXPECT_EQ(Field(r.avih, 24), 2u);      // streams
  EXPECT_EQ(Field(r.avih, 28), 397u + 1764u + 8u);
  EXPECT_EQ(Field(r.avih, 32), 33u);
  EXPECT_EQ(Field(r.avih, 36), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.firstStrh.data()), 8), std::string("vidsDIB ", 8));
  // Rate over scale gives 10000000 / 400000 = 25 frames a second; for the audio stream below,
  // 176400 / 4 = 44100 blocks a second.
  EXPECT_EQ(Field(r.firstStrh, 20), 400000u);
  EXPECT_EQ(Field(r.firstStrh, 24), 10000000u);
  EXPECT_EQ(Field(r.firstStrh, 32), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.secondStrh.data()), 4), "auds");
  EXPECT_EQ(Field(r.secondStrh, 20), 4u);
  EXPECT_EQ(Field(r.secondStrh, 24), 176400u);
  // Audio length counts blocks, not bytes: 1764 / 4 = 441.
  EXPECT_EQ(Field(r.secondStrh, 32), 1764u / 4);
  EXPECT_EQ(Field(r.secondStrh, 40), 0xFFFFFFFFu);
  EXPECT_EQ(r.firstStrf.size(), 40u);
  EXPECT_EQ(r.secondStrf.size(), 18u);
  ASSERT_EQ(r.index.size(), 3u);
  EXPECT_EQ(r.index[0].id, "00db");
  // Index offsets count from the movi list's type code, so the first chunk sits right after those
  // 4 bytes.
  EXPECT_EQ(r.index[0].offset, 4u);
  EXPECT_EQ(r.index[0].length, frame.size());
  EXPECT_EQ(r.index[0].flags, 0x10u);
  EXPECT_EQ(r.index[1].id, "01wb");
}

TEST(AviChunks, CompressedNonKeyFramesAreDcAndNotKeyInIndex) {
  Builder b({VideoType(16, 16, 24, MAKEFOURCC('M', 'J', 'P', 'G'))});
  b.Add(0, std::vector<BYTE>(100, 1), true);
  b.Add(0, std::vector<BYTE>(50, 1), false);
  ASSERT_EQ(b.Finish(), S_OK);
  RiffReport r = WalkRiff(b.stream.bytes);
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_EQ(r.index.size(), 2u);
  // A compressed key frame gets the db id and the 0x10 key flag; the other frame gets dc and no
  // flag.
  EXPECT_EQ(r.index[0].id, "00db");
  EXPECT_EQ(r.index[0].flags, 0x10u);
  EXPECT_EQ(r.index[1].id, "00dc");
  EXPECT_EQ(r.index[1].flags, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.firstStrh.data()) + 4, 4), "MJPG");
}

TEST(AviChunks, PalettisedVideoKeepsItsPalette) {
  Builder b({VideoType(8, 8, 8, BI_RGB, 256)});
  b.Add(0, std::vector<BYTE>(64, 5));
  ASSERT_EQ(b.Finish(), S_OK);
  RiffReport r = WalkRiff(b.stream.bytes);
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  // The 40-byte bitmap header plus 256 entries of 4 bytes make 1064. The last palette byte is
  // BYTE(1024), which is 0.
  ASSERT_EQ(r.firstStrf.size(), 40u + 1024u);
  EXPECT_EQ(r.firstStrf[40], 1);
  EXPECT_EQ(r.firstStrf[40 + 1023], BYTE(1024));
}

TEST(AviChunks, AudioOnlyFileUsesStreamZero) {
  Builder b({PcmType(1, 8000)});
  b.Add(0, std::vector<BYTE>(3, 9));
  ASSERT_EQ(b.Finish(), S_OK);
  RiffReport r = WalkRiff(b.stream.bytes);
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_EQ(r.index.size(), 1u);
  EXPECT_EQ(r.index[0].id, "00wb");
  EXPECT_EQ(Field(r.avih, 0), 0u);
  EXPECT_EQ(Field(r.avih, 32), 0u);
}

TEST(AviChunks, FailuresAreReported) {
  {
    Builder b({PcmType(1, 8000)});
    b.stream.failWrites = true;
    EXPECT_TRUE(FAILED(b.Finish()));
  }
  {
    Builder b({PcmType(1, 8000)});
    b.stream.failSetSize = true;
    EXPECT_TRUE(FAILED(b.Finish()));
  }
  {
    // A file that would outgrow 32-bit RIFF sizes is refused, not wrapped.
    Builder b({PcmType(2, 44100)});
    // Called on root directly, since Add expects success. The first size fits 32 bits by itself
    // but not on top of the bytes already laid out; the second would wrap to 0. A refused chunk
    // leaves the file usable, as the third call shows.
    EXPECT_EQ(b.root->AddData(0xFFFFFFF0ull, 0, Props(true)), HRESULT_FROM_WIN32(223));
    EXPECT_EQ(b.root->AddData(0x100000000ull, 0, Props(true)), HRESULT_FROM_WIN32(223));
    EXPECT_EQ(b.root->AddData(100, 0, Props(true)), S_OK);
  }
}

TEST(AviChunks, RecordsKeptOnFileGiveTheSameBytes) {
  // Block sizes that spill every record, some, or none; counts around a block's end.
  for (int chunks : {0, 1, 3, 4, 9, 10, 25}) {
    const std::vector<BYTE> inMemory = LayOutRun(chunks, tag_ChunkSpill{1000});
    RiffReport r = WalkRiff(inMemory);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_EQ(r.index.size(), static_cast<size_t>(chunks));
    // A full block is spilled only when another record arrives: with blocks of 4, runs of up to 4
    // chunks stay in memory, while 9, 10 and 25 spill. The reference run's block of 1000 is never
    // filled.
    for (size_t block : {1, 3, 4}) {
      SCOPED_TRACE(std::to_string(chunks) + " chunks, blocks of " + std::to_string(block));
      EXPECT_EQ(LayOutRun(chunks, tag_ChunkSpill{block}), inMemory);
    }
  }
}

TEST(AviChunks, ARecordThatCannotBeKeptFailsTheChunkAndTheFile) {
  struct Case {
    const char* name;
    std::FILE* (*open)();
    HRESULT expected;
  };
  // The openers fail at different points and so give different codes: the full disk opens and then
  // fails on writing, the other yields no file at all.
  for (const Case& c : {Case{"full disk", FullDisk, STG_E_MEDIUMFULL}, Case{"no temporary file", NoTemporaryFile, E_FAIL}}) {
    SCOPED_TRACE(c.name);
    Builder b({PcmType(1, 8000)}, tag_ChunkSpill{2, c.open});
    b.Add(0, std::vector<BYTE>(10, 1));
    b.Add(0, std::vector<BYTE>(10, 2));
    const ULONGLONG before = b.position;
    // The third record needs the first block spilled.
    EXPECT_EQ(b.root->AddData(10, 0, Props(true)), c.expected);
    EXPECT_EQ(b.position, before);  // nothing reserved
    EXPECT_EQ(b.root->AddData(10, 0, Props(true)), c.expected);
    EXPECT_EQ(b.Finish(), c.expected);
  }
}

TEST(AviChunks, PositionsArePerFile) {
  // Two files laid out side by side do not share one running offset.
  Builder a({PcmType(1, 8000)});
  ULONGLONG firstInA = a.Add(0, std::vector<BYTE>(1000, 1));
  // Built after the first file has moved past 1000 bytes of payload, so a shared offset would show
  // in firstInB.
  Builder b({PcmType(1, 8000)});
  ULONGLONG firstInB = b.Add(0, std::vector<BYTE>(10, 1));
  EXPECT_EQ(firstInA, firstInB);
}

TEST(AviChunks, IndependentReadersAcceptTheFile) {
  OwnedType video = VideoType(33, 4, 24);
  OwnedType audio = PcmType(2, 44100);
  Builder b({video, audio});
  std::vector<BYTE> pcm;
  for (int f = 0; f < 5; ++f) {
    std::vector<BYTE> frame(33 * 3 * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = BYTE(f * 40 + i % 7);
    b.Add(0, frame);
    std::vector<BYTE> chunk(7056);  // 40 ms of 16-bit stereo at 44.1 kHz
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = BYTE(i * 13 + f);
    pcm.insert(pcm.end(), chunk.begin(), chunk.end());
    b.Add(1, chunk);
  }
  ASSERT_EQ(b.Finish(), S_OK);
  std::string path = TempPath("out.avi");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before ffprobe opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.stream.bytes.data()),
                                              static_cast<std::streamsize>(b.stream.bytes.size()));
  std::string probe = RunCommand("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,r_frame_rate,"
                          "nb_frames,sample_rate,channels -of compact=p=0:nk=0 '" + path + "'");
  EXPECT_NE(probe.find("codec_name=rawvideo|codec_type=video|width=33|height=4"), std::string::npos) << probe;
  EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_frames=5"), std::string::npos) << probe;
  EXPECT_NE(probe.find("codec_name=pcm_s16le|codec_type=audio"), std::string::npos) << probe;
  // Decodes the whole file and discards the result. Error text is turned to standard output, so an
  // empty string means nothing was reported.
  EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
  // Here the error text is dropped, so the string holds the raw samples alone: five chunks of 7056
  // bytes, 35280 in all.
  std::string audioBack = RunCommand("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - 2>/dev/null");
  EXPECT_EQ(audioBack, std::string(pcm.begin(), pcm.end()));
}
