// WavParser, WavDest and InfiniteTee wired pin to pin between a pushing source
// and capturing sinks; the files they make are read back by ffprobe/ffmpeg.
#include "harness.h"

#include <acm/msacm.h>
#include <com/com.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace harness;

namespace {

// Runs the filters on real sample streams and checks both the bytes that come out and what outside
// tools make of them. Each test connects a PushSource through the filters under test to one or two
// CaptureSinks, pauses the graph from the sinks up to the source, feeds it with PushAll and stops
// it from the source down. Only then are the captured samples or the file compared. References are
// taken and given back by hand, while ComInit keeps COM open for the length of a test.
struct ComInit {
  ComInit() { CoInitialize(nullptr); }
  ~ComInit() { CoUninitialize(); }
};

// Pushes `data` in pieces of `piece` bytes with times that follow the format.
void PushAll(PushPin* pin, const std::vector<BYTE>& data, LONG piece, const WAVEFORMATEX& w) {
  REFERENCE_TIME t = 0;
  for (size_t at = 0; at < data.size(); at += piece) {
    LONG n = static_cast<LONG>(std::min<size_t>(piece, data.size() - at));
    // Times are in units of 100 ns and follow from the byte rate. At 176400 bytes a second, 17648
    // bytes last 1,000,453 units, rounded down; the next piece starts where this one stops, so the
    // times have no gaps.
    REFERENCE_TIME stop = t + REFERENCE_TIME(n) * UNITS / w.nAvgBytesPerSec;
    ASSERT_EQ(pin->Push(&data[at], n, t, stop), S_OK);
    t = stop;
  }
  ASSERT_EQ(pin->DeliverEndOfStream(), S_OK);
}

// Callers list the sinks first, so that each receiver is ready before anything upstream can send
// to it. A failed ASSERT leaves only this helper, and the test itself goes on.
void Pause(std::initializer_list<IBaseFilter*> filters) {
  for (IBaseFilter* f : filters) ASSERT_TRUE(SUCCEEDED(f->Pause()));
}
// Callers list the source first. WavDest comes before its sink, so a header still due at Stop
// finds the sink running.
void Stop(std::initializer_list<IBaseFilter*> filters) {
  for (IBaseFilter* f : filters) ASSERT_TRUE(SUCCEEDED(f->Stop()));
}

// The top byte is widened before the shift, because a value of 128 or more shifted by 24 would
// overflow an int. There is no bounds check, so callers first assert that the file is long enough.
DWORD Le32(const std::vector<BYTE>& f, size_t at) { return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | DWORD(f[at + 3]) << 24; }

TEST(OutsideAudio, WavParserTo22050Mono8BitIntoWavDest) {
  ComInit com;
  TempDir dir;
  WAVEFORMATEX in = Pcm(44100, 2, 16);
  std::vector<BYTE> tone = Tone(dir, 44100, 2, 2.0);
  // Two seconds of 44100 frames with 4 bytes each, 352800 bytes.
  ASSERT_EQ(tone.size(), 44100u * 2 * 4);

  auto* source = new PushSource(AudioType(&in), 44100);
  // Taken by hand and given back by NonDelegatingRelease at the end, so the object outlives its
  // connections.
  source->NonDelegatingAddRef();
  auto* sink = new CaptureSink;
  sink->NonDelegatingAddRef();
  IBaseFilter* parser = Create(CLSID_WavParser);
  IBaseFilter* dest = Create(CLSID_WavDest);
  ASSERT_TRUE(parser && dest);
  IWavParserFormat* format = nullptr;
  ASSERT_EQ(parser->QueryInterface(IID_IWavParserFormat, reinterpret_cast<void**>(&format)), S_OK);
  // Has to come before the output is connected, because the parser reads these values when it
  // offers its type. They ask for one channel, 8 bits and 22050 Hz.
  EXPECT_EQ(format->SetFormat(1, 1, 22050), S_OK);
  format->Release();

  IPin* pIn = FindPin(parser, PINDIR_INPUT, 0);
  IPin* pOut = FindPin(parser, PINDIR_OUTPUT, 0);
  IPin* dIn = FindPin(dest, PINDIR_INPUT, 0);
  IPin* dOut = FindPin(dest, PINDIR_OUTPUT, 0);
  ASSERT_EQ(source->Pin()->Connect(pIn, nullptr), S_OK);
  ASSERT_EQ(pOut->Connect(dIn, nullptr), S_OK);
  ASSERT_EQ(dOut->Connect(sink->Pin(), nullptr), S_OK);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(pOut->ConnectionMediaType(&mt), S_OK);
  const WAVEFORMATEX* out = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  EXPECT_EQ(out->nSamplesPerSec, 22050u);
  EXPECT_EQ(out->nChannels, 1);
  EXPECT_EQ(out->wBitsPerSample, 8);
  // ConnectionMediaType hands out a copy whose format block belongs to the caller; `out` points
  // into it and must not be used after this.
  FreeMediaType(mt);

  IMediaSeeking* seeking = nullptr;
  ASSERT_EQ(dest->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  Pause({sink, dest, parser, source});
  // A piece is 17648 bytes or 4412 whole frames, two more than a tenth of a second. The last of
  // the 20 pieces is shorter, with 17488 bytes.
  PushAll(source->Pin(), tone, 4410 * 4 + 8, in);
  EXPECT_EQ(sink->Pin()->eos.load(), 1);
  LONGLONG bytes = 0, media = 0;
  // The same position is asked for twice, first as bytes including the header, then as the end
  // time of the input to WavDest.
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_BYTE), S_OK);
  EXPECT_EQ(seeking->GetCurrentPosition(&bytes), S_OK);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(seeking->GetCurrentPosition(&media), S_OK);
  Stop({source, parser, dest, sink});

  const std::vector<BYTE>& file = sink->Pin()->file;
  ASSERT_GT(file.size(), 44u);
  // Both are 44 + 44100 = 44144. The data size is even, so no pad byte makes the file longer than
  // the count.
  EXPECT_EQ(bytes, LONGLONG(file.size()));
  // The end time is built from piece times rounded down and from resampled frame counts, hence the
  // tolerance.
  EXPECT_NEAR(double(media) / UNITS, 2.0, 0.001);
  EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(Le32(file, 40), file.size() - 44);  // 16-byte fmt for PCM
  // The exact count also shows that the parser drained its resampler; frames still held there
  // would be missing here.
  EXPECT_EQ(Le32(file, 40), 44100u);           // 2 s at 22050 Hz, one byte each
  std::string wav = dir / "out.wav";
  WriteFile(wav, file);
  EXPECT_EQ(Probe(wav, "stream=codec_name,sample_rate,channels"), "pcm_u8\n22050\n1");
  EXPECT_EQ(Probe(wav, "format=duration"), "2.000000");
  int rc = 1;
  // With "-v error" ffmpeg prints only errors, and the null output makes it decode the whole file
  // without writing one.
  EXPECT_EQ(Shell("ffmpeg -v error -i '" + wav + "' -f null -", &rc), "");

  seeking->Release();
  // Connected pins hold references to each other, so the connections are cut before the last
  // releases.
  DisconnectAll({parser, dest});
  for (IPin* p : {pIn, pOut, dIn, dOut}) p->Release();
  parser->Release();
  dest->Release();
  source->NonDelegatingRelease();
  sink->NonDelegatingRelease();
}

TEST(OutsideAudio, WavParserOutputTakesAnyPcmOffered) {
  // Declared first and so destroyed last: the media types below free their format blocks before
  // COM is closed.
  ComInit com;
  WAVEFORMATEX in = Pcm(22050, 1, 8);
  auto* source = new PushSource(AudioType(&in), 22050);
  source->NonDelegatingAddRef();
  auto* sink = new CaptureSink;
  sink->NonDelegatingAddRef();
  IBaseFilter* parser = Create(CLSID_WavParser);
  ASSERT_NE(parser, nullptr);
  IPin* pIn = FindPin(parser, PINDIR_INPUT, 0);
  IPin* pOut = FindPin(parser, PINDIR_OUTPUT, 0);
  ASSERT_EQ(source->Pin()->Connect(pIn, nullptr), S_OK);
  // A downstream filter asks for 48 kHz 16-bit stereo instead of the parser's own offer.
  WAVEFORMATEX wanted = Pcm(48000, 2, 16);
  CMediaType mt = AudioType(&wanted);
  ASSERT_EQ(pOut->Connect(sink->Pin(), &mt), S_OK);
  // Not PCM: refused.
  pOut->Disconnect();
  // Disconnect works on one side only, so the sink's pin needs its own call before it can be
  // connected again.
  sink->Pin()->Disconnect();
  WAVEFORMATEX mp3 = wanted;
  mp3.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  CMediaType bad = AudioType(&mp3);
  EXPECT_NE(pOut->Connect(sink->Pin(), &bad), S_OK);
  // Connecting again with the good type also shows that the refusal left both pins free.
  ASSERT_EQ(pOut->Connect(sink->Pin(), &mt), S_OK);

  std::vector<BYTE> ramp(22050);
  // A 500 Hz sine around 128, the zero level of unsigned 8-bit audio. It stays between 28 and 228,
  // so the cast does not wrap.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<BYTE>(128 + 100 * std::sin(i * 2 * M_PI * 500 / 22050));
  Pause({sink, parser, source});
  PushAll(source->Pin(), ramp, 2205, in);
  Stop({source, parser, sink});
  size_t total = 0;
  for (auto& s : sink->Pin()->samples) total += s.data.size();
  // The tolerance of 16 bytes is four frames, for rounding in the rate conversion.
  EXPECT_NEAR(double(total), 48000.0 * 4, 4 * 4);  // one second at 48 kHz, 4 bytes a frame
  EXPECT_EQ(sink->Pin()->eos.load(), 1);
  DisconnectAll({parser});
  pIn->Release();
  pOut->Release();
  parser->Release();
  source->NonDelegatingRelease();
  sink->NonDelegatingRelease();
}

// WavDest keeps any tag: MPEG Layer-3 made by the compression manager.
TEST(OutsideAudio, WavDestWritesCompressedFormatRecord) {
  ComInit com;
  TempDir dir;
  WAVEFORMATEX pcm = Pcm(44100, 2, 16);
  std::vector<BYTE> tone = Tone(dir, 44100, 2, 3.0);
  // Room for the format with its extension, which is larger than a bare WAVEFORMATEX; 30 of the 64
  // bytes are used.
  std::vector<BYTE> fmt(64, 0);
  LPWAVEFORMATEX mp3 = reinterpret_cast<LPWAVEFORMATEX>(fmt.data());
  mp3->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  ASSERT_EQ(acmFormatSuggest(nullptr, &pcm, mp3, 64, ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_NOERROR);
  HACMSTREAM has = nullptr;
  ASSERT_EQ(acmStreamOpen(&has, nullptr, &pcm, mp3, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  std::vector<BYTE> encoded(tone.size());
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof(h);
  h.pbSrc = tone.data();
  h.cbSrcLength = static_cast<DWORD>(tone.size());
  h.pbDst = encoded.data();
  h.cbDstLength = static_cast<DWORD>(encoded.size());
  ASSERT_EQ(acmStreamPrepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  // Start and end in one call, so the encoder also gives out what it would otherwise keep for
  // later input.
  ASSERT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
  // Shrinking a vector does not move its storage, so h.pbDst stays valid for the unprepare call.
  encoded.resize(h.cbDstLength = h.cbDstLengthUsed);
  // Unprepare expects the same buffer length that the header was prepared with, so it is put back.
  h.cbDstLength = static_cast<DWORD>(tone.size());
  acmStreamUnprepareHeader(has, &h, 0);
  acmStreamClose(has, 0);

  CMediaType type = AudioType(mp3, MEDIASUBTYPE_MPEG1AudioPayload);
  auto* source = new PushSource(type, 65536);
  source->NonDelegatingAddRef();
  auto* sink = new CaptureSink;
  sink->NonDelegatingAddRef();
  IBaseFilter* dest = Create(CLSID_WavDest);
  IPin* dIn = FindPin(dest, PINDIR_INPUT, 0);
  IPin* dOut = FindPin(dest, PINDIR_OUTPUT, 0);
  ASSERT_EQ(source->Pin()->Connect(dIn, nullptr), S_OK);
  ASSERT_EQ(dOut->Connect(sink->Pin(), nullptr), S_OK);
  Pause({sink, dest, source});
  // Pieces of 4001 bytes do not follow the MP3 frames; WavDest only appends bytes, so the cuts
  // must leave no trace in the file.
  PushAll(source->Pin(), encoded, 4001, *mp3);
  Stop({source, dest, sink});
  const std::vector<BYTE>& file = sink->Pin()->file;
  // The header for a 30-byte fmt record is 12 + 8 + 30 + 8 = 58 bytes.
  ASSERT_GT(file.size(), 58u);
  EXPECT_EQ(Le32(file, 16), 30u);  // the whole MPEGLAYER3WAVEFORMAT
  EXPECT_EQ(std::memcmp(&file[20], mp3, 30), 0);
  // The data size is the last field of the header, at 58 - 4 = 54. It leaves out the pad byte,
  // while the RIFF size checked next includes it, so both hold for an odd length too.
  EXPECT_EQ(Le32(file, 54), encoded.size());
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  std::string wav = dir / "mp3.wav";
  WriteFile(wav, file);
  EXPECT_EQ(Probe(wav, "stream=codec_name,sample_rate,channels"), "mp3\n44100\n2");
  int rc = 1;
  EXPECT_EQ(Shell("ffmpeg -v error -i '" + wav + "' -f null -", &rc), "");
  EXPECT_EQ(rc, 0);
  DisconnectAll({dest});
  dIn->Release();
  dOut->Release();
  dest->Release();
  source->NonDelegatingRelease();
  sink->NonDelegatingRelease();
}

TEST(OutsideAudio, TeeGivesEveryOutputTheSameBytes) {
  ComInit com;
  WAVEFORMATEX in = Pcm(8000, 1, 16);
  auto* source = new PushSource(AudioType(&in), 16000);
  source->NonDelegatingAddRef();
  CaptureSink* sinks[2] = {new CaptureSink, new CaptureSink};
  for (auto* s : sinks) s->NonDelegatingAddRef();
  IBaseFilter* tee = Create(CLSID_InfiniteTee);
  ASSERT_NE(tee, nullptr);
  IPin* tIn = FindPin(tee, PINDIR_INPUT, 0);
  IPin* out0 = FindPin(tee, PINDIR_OUTPUT, 0);
  ASSERT_TRUE(tIn && out0);
  EXPECT_EQ(FindPin(tee, PINDIR_OUTPUT, 1), nullptr);  // one free output at a time
  ASSERT_EQ(source->Pin()->Connect(tIn, nullptr), S_OK);
  ASSERT_EQ(out0->Connect(sinks[0]->Pin(), nullptr), S_OK);
  // Connecting the last free output makes the tee add another, so this pin exists only now.
  IPin* out1 = FindPin(tee, PINDIR_OUTPUT, 1);
  ASSERT_NE(out1, nullptr);
  ASSERT_EQ(out1->Connect(sinks[1]->Pin(), nullptr), S_OK);
  IPin* out2 = FindPin(tee, PINDIR_OUTPUT, 2);
  ASSERT_NE(out2, nullptr);  // the next free one, left unconnected

  std::vector<BYTE> data(16000 * 3);
  // The multiple of 7 alone would repeat every 256 bytes; the slow term shifts the pattern, so
  // lost or swapped pieces show up.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + i / 300);
  Pause({sinks[0], sinks[1], tee, source});
  // An odd piece size cuts through 16-bit samples, which must not matter to a filter that passes
  // bytes on.
  PushAll(source->Pin(), data, 3333, in);
  Stop({source, tee, sinks[0], sinks[1]});
  for (auto* s : sinks) {
    std::vector<BYTE> got;
    for (auto& sample : s->Pin()->samples) got.insert(got.end(), sample.data.begin(), sample.data.end());
    EXPECT_TRUE(got == data);
    EXPECT_EQ(s->Pin()->eos.load(), 1);
    // Fatal on purpose: the loop below uses one index for both sinks and would otherwise run past
    // the shorter list.
    ASSERT_EQ(s->Pin()->samples.size(), sinks[0]->Pin()->samples.size());
  }
  for (size_t i = 0; i < sinks[0]->Pin()->samples.size(); ++i) {
    EXPECT_EQ(sinks[0]->Pin()->samples[i].start, sinks[1]->Pin()->samples[i].start);
    EXPECT_EQ(sinks[0]->Pin()->samples[i].stop, sinks[1]->Pin()->samples[i].stop);
  }
  DisconnectAll({tee});
  // The unconnected third output is released too, as FindPin gave a reference for it as well.
  for (IPin* p : {tIn, out0, out1, out2}) p->Release();
  tee->Release();
  source->NonDelegatingRelease();
  for (auto* s : sinks) s->NonDelegatingRelease();
}

}  // namespace
