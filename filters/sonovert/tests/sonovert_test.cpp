// Sonovert between a scripted PCM source and a recording sink. The source
// audio is made by the ffmpeg tool; every output is written to a file and
// decoded by ffmpeg again.
#include <acm/msacm.h>
#include <filters/interfaces.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "graph_fixture.h"
#include "sonovert_filter.h"

namespace {

// One second in the 100-ns units that REFERENCE_TIME counts.
constexpr LONGLONG kSecond = 10000000;

// Scratch directory that lives as long as the object. `path` stays empty when mkdtemp fails, so a
// test can check for that before writing, and the destructor then removes nothing.
struct TempFolder {
  std::string path;
  TempFolder() {
    char templ[] = "/tmp/sonovert_test_XXXXXX";
    if (mkdtemp(templ)) path = templ;
  }
  ~TempFolder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// Runs a shell command and collects what it prints to stdout; a caller that wants stderr as well
// adds 2>&1 to the command. Returns the exit code, or -1 when the shell could not be started or
// the command was ended by a signal.
int Run(const std::string& command, std::string* output) {
  output->clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  // Reached after the pipe has been read to its end, because pclose waits for the child and a
  // child blocked on a full pipe would not finish.
  const int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A file that cannot be opened gives an empty vector, not an error, so callers have to check the
// size or the contents.
std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a plain PCM record. The byte rate depends on the block size, so nBlockAlign has to be set
// first: 2 channels of 16 bits give 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
// Zero-initialising leaves cbSize at 0, meaning no extra bytes follow.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = channels;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = bits;
  w.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  return w;
}

CMediaType PcmType(const WAVEFORMATEX& w) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof(w));
  mt.SetSampleSize(w.nBlockAlign);
  return mt;
}

// A format record of `tag` that a driver lists, with the rate, channels and
// (for MPEG Layer-3) byte rate asked for.
struct FormatQuery {
  WORD tag;
  DWORD rate;
  WORD channels;
  // Zero accepts whatever byte rate the driver lists.
  DWORD avgBytes;
  // Stays empty until a match is found, which is also how SearchDriver knows whether to go on.
  std::vector<BYTE> found;
};

// Keeps the first format that matches the query. The record is copied together with its cbSize
// extra bytes, because the enumeration buffer belongs to SearchDriver and is gone once that
// returns. FALSE ends the enumeration, TRUE asks for the next format.
BOOL CALLBACK CollectFormat(HACMDRIVERID, LPACMFORMATDETAILS pafd, DWORD_PTR instance, DWORD) {
  auto* q = reinterpret_cast<FormatQuery*>(instance);
  const WAVEFORMATEX* w = pafd->pwfx;
  if (w->wFormatTag == q->tag && w->nSamplesPerSec == q->rate && w->nChannels == q->channels &&
      (!q->avgBytes || w->nAvgBytesPerSec == q->avgBytes)) {
    const BYTE* p = reinterpret_cast<const BYTE*>(w);
    q->found.assign(p, p + sizeof(WAVEFORMATEX) + w->cbSize);
    return FALSE;
  }
  return TRUE;
}

// Lists the formats of one driver through CollectFormat. A driver that does not open is passed
// over with TRUE so that the search goes on to the next; after a match the return value is FALSE
// and acmDriverEnum stops.
BOOL CALLBACK SearchDriver(HACMDRIVERID id, DWORD_PTR instance, DWORD) {
  auto* q = reinterpret_cast<FormatQuery*>(instance);
  HACMDRIVER had = nullptr;
  if (acmDriverOpen(&had, id, 0) != MMSYSERR_NOERROR) return TRUE;
  DWORD size = 0;
  acmMetrics(reinterpret_cast<HACMOBJ>(had), ACM_METRIC_MAX_SIZE_FORMAT, &size);
  // The metric is the largest record the driver can write. `size` stays 0 if the call sets
  // nothing, so the buffer has a lower bound of one WAVEFORMATEX.
  std::vector<BYTE> buffer(std::max<DWORD>(size, sizeof(WAVEFORMATEX)), 0);
  ACMFORMATDETAILS d{};
  d.cbStruct = sizeof d;
  d.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  d.cbwfx = static_cast<DWORD>(buffer.size());
  acmFormatEnum(had, &d, CollectFormat, instance, 0);
  acmDriverClose(had, 0);
  return q->found.empty();
}

// Asks the installed ACM drivers for a format record instead of building one here, so
// codec-specific extra bytes come from the driver itself. Empty when no driver lists the
// combination.
std::vector<BYTE> AcmFormat(WORD tag, DWORD rate, WORD channels, DWORD avgBytes = 0) {
  FormatQuery q{tag, rate, channels, avgBytes, {}};
  acmDriverEnum(SearchDriver, reinterpret_cast<DWORD_PTR>(&q), 0);
  return q.found;
}

// 16-bit PCM of a sine, made by the ffmpeg tool.
std::vector<BYTE> MakeTone(const TempFolder& dir, DWORD rate, WORD channels, double seconds, int frequency = 440) {
  // The name is the same on each call and -y overwrites it, so the tone has to be read back before
  // the next one is made.
  const std::string raw = dir.File("tone.raw");
  std::string out;
  std::ostringstream cmd;
  cmd << "ffmpeg -v error -y -f lavfi -i 'sine=frequency=" << frequency << ":sample_rate=" << rate
      << ":duration=" << seconds << "' -ac " << channels << " -f s16le '" << raw << "' 2>&1";
  EXPECT_EQ(Run(cmd.str(), &out), 0) << out;
  return ReadFile(raw);
}

// A WAV file around the bytes, with the format record as it stands.
std::vector<BYTE> WavFile(const std::vector<BYTE>& format, const std::vector<BYTE>& data, DWORD frames) {
  std::vector<BYTE> f;
  auto put32 = [&](DWORD v) {
    // Least significant byte first, as RIFF wants it, whatever the byte order of the host.
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { f.insert(f.end(), t, t + 4); };
  const bool pcm = reinterpret_cast<const WAVEFORMATEX*>(format.data())->wFormatTag == WAVE_FORMAT_PCM;
  tag("RIFF");
  // Placeholder for the RIFF size, which is known only after the last chunk and is filled in at
  // offset 4 below.
  put32(0);
  tag("WAVE");
  tag("fmt ");
  put32(static_cast<DWORD>(format.size()));
  f.insert(f.end(), format.begin(), format.end());
  // Chunks start on even offsets. The pad byte is not counted in the chunk's own size field, yet
  // it does count in the RIFF size.
  if (format.size() % 2) f.push_back(0);
  // Compressed data does not reveal its exact length in sample frames, since the last block may be
  // padded, so the fact chunk states it.
  if (!pcm) {
    tag("fact");
    put32(4);
    put32(frames);
  }
  tag("data");
  put32(static_cast<DWORD>(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  if (data.size() % 2) f.push_back(0);
  // The RIFF size leaves out the 8 bytes of the tag and of the size field itself.
  const DWORD riff = static_cast<DWORD>(f.size() - 8);
  for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<BYTE>(riff >> (8 * i));
  return f;
}

struct Probe {
  std::string codec;
  // Holds -1 until Decode has counted the output, so an unfilled result cannot pass as an empty
  // clip.
  long long samples = -1;  // decoded sample frames
  std::string errors;
  std::vector<int16_t> pcm;  // decoded, interleaved
};

// Names the codec with ffprobe, then has ffmpeg decode the file to raw 16-bit samples next to it.
// ffmpeg's messages go to `errors`, and its exit code is not looked at: a failure shows up there
// or as a sample count of 0.
Probe Decode(const std::string& path, WORD channels) {
  Probe p;
  std::string out;
  Run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 '" + path + "'",
      &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  p.codec = out;
  const std::string raw = path + ".s16";
  Run("ffmpeg -v error -y -i '" + path + "' -f s16le -acodec pcm_s16le '" + raw + "' 2>&1", &p.errors);
  const std::vector<BYTE> bytes = ReadFile(raw);
  // An odd last byte is dropped here, so the copy below stays within both buffers.
  p.pcm.resize(bytes.size() / 2);
  std::memcpy(p.pcm.data(), bytes.data(), p.pcm.size() * 2);
  // Two bytes per sample and channel: 176400 decoded bytes of stereo are 44100 frames.
  p.samples = static_cast<long long>(bytes.size() / (2u * channels));
  return p;
}

// A source, the Sonovert filter and a sink, owned through the three CComPtr members. `src`, `rec`
// and `sonovert` are plain pointers to the same objects for calls outside the COM interfaces, and
// are valid only while those members hold them.
struct Chain {
  CComPtr<IBaseFilter> source, filter, sink;
  CScriptedSource* src = nullptr;
  CRecordingSink* rec = nullptr;
  CComPtr<ISonovertConfig> config;
  CSonovertFilter* sonovert = nullptr;

  Chain(const WAVEFORMATEX& input, WAVEFORMATEX* output, LONG buffer) {
    HRESULT hr = S_OK;
    CUnknown* object = CSonovertFilter::CreateInstance(nullptr, &hr);
    sonovert = static_cast<CSonovertFilter*>(object);
    // Detach and Attach move the one reference from the temporary into the member without changing
    // the count.
    filter.Attach(HoldFilter(object).Detach());
    EXPECT_EQ(hr, S_OK);
    filter->QueryInterface(IID_ISonovertConfig, reinterpret_cast<void**>(&config));
    // The output format is set before the tests connect anything, because the connection depends
    // on it.
    EXPECT_EQ(config->SetOutputFormat(output), S_OK);
    src = CScriptedSource::Create(PcmType(input), buffer);
    source.Attach(HoldFilter(src).Detach());
    rec = CRecordingSink::Create();
    sink.Attach(HoldFilter(rec).Detach());
  }
  std::vector<IBaseFilter*> All() { return {source, filter, sink}; }
  // Pins can't be disconnected while their filters are active, so the chain is stopped first.
  // Doing it in the destructor also covers a test left early by a failed ASSERT.
  ~Chain() {
    StopChain(All());
    DisconnectChain(All());
  }
  // One run: the bytes pushed in pieces of `piece`, then the end of the stream.
  std::vector<BYTE> RunClip(const std::vector<BYTE>& pcm, size_t piece, DWORD bytesPerSecond) {
    // The sink keeps recording across runs, so the frames of an earlier run have to go first.
    rec->frames.clear();
    EXPECT_EQ(PauseChain(All()), S_OK);
    for (size_t at = 0; at < pcm.size(); at += piece) {
      // The last piece is shorter when the clip is not a multiple of `piece`.
      const size_t n = std::min(piece, pcm.size() - at);
      // Time stamps follow from the byte position, so neighbouring pieces meet without a gap. At
      // 176400 bytes a second, byte 17642 starts at 17642 * 10000000 / 176400 = 1000113.
      PushedFrame f{std::vector<BYTE>(pcm.begin() + at, pcm.begin() + at + n),
                    static_cast<REFERENCE_TIME>(at * kSecond / bytesPerSecond),
                    static_cast<REFERENCE_TIME>((at + n) * kSecond / bytesPerSecond), {}, {}};
      EXPECT_EQ(src->Push(f), S_OK);
    }
    // The end of stream goes straight to the filter's input pin and makes it deliver what it still
    // holds. It has to come before the stop, which throws held samples away.
    EXPECT_EQ(PinOf(filter, u"In")->EndOfStream(), S_OK);
    EXPECT_EQ(StopChain(All()), S_OK);
    std::vector<BYTE> all;
    for (const RecordedFrame& r : rec->frames) {
      EXPECT_LE(r.data.size(), static_cast<size_t>(r.bufferSize)) << "never more than the buffer";
      all.insert(all.end(), r.data.begin(), r.data.end());
    }
    return all;
  }
};

}  // namespace

TEST(Sonovert, EveryAcmFormatOverTwoRunsDecodes) {
  struct {
    const char* what;
    WORD tag;
    DWORD rate;
    WORD channels;
    // Matters for MPEG Layer-3, which is listed at several bit rates: 16000 bytes a second is 128
    // kbit/s.
    DWORD avgBytes;
    const char* codec;
    const char* file;
    long long slack;  // decoded length may pass the input by whole codec blocks
  } cases[] = {
      {"IMA ADPCM", WAVE_FORMAT_IMA_ADPCM, 22050, 2, 0, "adpcm_ima_wav", "wav", 1017},
      {"MS ADPCM", WAVE_FORMAT_ADPCM, 22050, 1, 0, "adpcm_ms", "wav", 1012},
      {"A-law", WAVE_FORMAT_ALAW, 8000, 1, 0, "pcm_alaw", "wav", 0},
      {"u-law", WAVE_FORMAT_MULAW, 44100, 2, 0, "pcm_mulaw", "wav", 0},
      {"GSM 6.10", WAVE_FORMAT_GSM610, 8000, 1, 0, "gsm_ms", "wav", 320},
      {"MPEG Layer-3", WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000, "mp3", "mp3", 1152 * 3 + 1105},
  };
  TempFolder dir;
  ASSERT_FALSE(dir.path.empty());
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> format = AcmFormat(c.tag, c.rate, c.channels, c.avgBytes);
    ASSERT_FALSE(format.empty()) << "no such ACM format";
    // Points into `format`, which must not be resized while `out` is in use.
    auto* out = reinterpret_cast<WAVEFORMATEX*>(format.data());
    const WAVEFORMATEX in = Pcm(c.rate, c.channels, 16);
    // The source buffer holds one second of input, well above the tenth of a second pushed at a
    // time.
    Chain chain(in, out, static_cast<LONG>(in.nAvgBytesPerSec));
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    EXPECT_FALSE(chain.sonovert->IsPassThrough());
    // Pieces a tenth of a second and two bytes long: never whole sample frames.
    const size_t piece = in.nAvgBytesPerSec / 10 + 2;
    // The second, shorter clip runs over the same connection, so state left by the first would
    // show in its length or its decoding. At 22050 Hz stereo a piece is 88200 / 10 + 2 = 8822
    // bytes, or 2205.5 frames, which splits a frame across two pushes.
    for (double seconds : {2.0, 1.3}) {
      SCOPED_TRACE(seconds);
      const std::vector<BYTE> tone = MakeTone(dir, c.rate, c.channels, seconds);
      const long long frames = static_cast<long long>(tone.size() / in.nBlockAlign);
      const std::vector<BYTE> bytes = chain.RunClip(tone, piece, in.nAvgBytesPerSec);
      ASSERT_FALSE(bytes.empty());
      const std::string path = dir.File(std::string("clip.") + c.file);
      // An MP3 stream can be decoded as it is; the other codecs need a WAV header that carries the
      // ACM format record.
      WriteFile(path, std::string(c.file) == "mp3" ? bytes : WavFile(format, bytes, static_cast<DWORD>(frames)));
      const Probe p = Decode(path, c.channels);
      EXPECT_EQ(p.codec, c.codec);
      EXPECT_EQ(p.errors, "");
      // The decoded clip may run over by codec padding up to `slack`, but it may not fall short of
      // the input.
      EXPECT_GE(p.samples, frames) << "audio lost";
      EXPECT_LE(p.samples, frames + c.slack);
      // A-law and u-law turn each sample into one byte without blocks or delay, so here the output
      // can be compared sample by sample.
      if (c.tag == WAVE_FORMAT_ALAW || c.tag == WAVE_FORMAT_MULAW) {
        // Companded samples stay close to the tone: nothing dropped or shifted.
        ASSERT_EQ(p.pcm.size() * 2, tone.size());
        int worst = 0;
        for (size_t i = 0; i < p.pcm.size(); ++i) {
          int16_t v;
          std::memcpy(&v, &tone[2 * i], 2);
          worst = std::max(worst, std::abs(v - p.pcm[i]));
        }
        EXPECT_LE(worst, 256);
      }
    }
  }
}

TEST(Sonovert, PcmToPcmKeepsEverySample) {
  // Rate, channels and depth change through the ACM's own PCM conversion.
  TempFolder dir;
  // Both formats are 22050 Hz mono and differ in depth alone, so two input bytes become one output
  // byte.
  WAVEFORMATEX out = Pcm(22050, 1, 8);
  const WAVEFORMATEX in = Pcm(22050, 1, 16);
  Chain chain(in, &out, static_cast<LONG>(in.nAvgBytesPerSec));
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  // Small odd pieces, then pieces of 0.6 s whose first nine make a batch
  // several output buffers long.
  for (size_t piece : {size_t(999), size_t(26460), size_t(999)}) {
    SCOPED_TRACE(piece);
    // At 44100 input bytes a second, one second makes 45 pushes of up to 999 bytes, and seven
    // seconds make 12 pushes of up to 26460. Going back to 999 last checks that the large pieces
    // leave nothing behind.
    const std::vector<BYTE> tone = MakeTone(dir, 22050, 1, piece == 999 ? 1.0 : 7.0);
    const std::vector<BYTE> bytes = chain.RunClip(tone, piece, in.nAvgBytesPerSec);
    ASSERT_EQ(bytes.size(), tone.size() / 2);
    if (piece != 999) {
      // Twelve pushes would give four output samples if the batch came out whole: nine pieces
      // together, then three single ones. More than five shows that the batch was split over
      // several buffers.
      EXPECT_GT(chain.rec->frames.size(), 5u);
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      int16_t v;
      std::memcpy(&v, &tone[2 * i], 2);
      // 8-bit PCM is unsigned with silence at 128, so a byte of 130 stands for (130 - 128) * 256 =
      // 512. The tolerance of 256 is one 8-bit step and allows for truncation as well as rounding.
      ASSERT_LE(std::abs((bytes[i] - 128) * 256 - v), 256) << i;
    }
  }
}

// Pins down when output appears. Nothing comes out for nine pushes; the tenth releases the first
// nine as one batch, and from then on each push releases the sample before it. The end of stream
// delivers the last one.
TEST(Sonovert, HoldsBackOneSampleAndBatchesNinePieces) {
  WAVEFORMATEX out = Pcm(8000, 1, 8);
  const WAVEFORMATEX in = Pcm(8000, 1, 16);
  Chain chain(in, &out, 8000);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    chain.rec->frames.clear();
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    std::vector<size_t> delivered;
    for (int i = 1; i <= 12; ++i) {
      // 160 bytes are 80 frames, or 10 ms at 8000 Hz, so sample i starts at 100000 * i and its
      // start time identifies it in the output.
      PushedFrame f{std::vector<BYTE>(160, static_cast<BYTE>(i)), 100000LL * i, 100000LL * i + 99999, {}, {}};
      ASSERT_EQ(chain.src->Push(f), S_OK);
      // The count is taken right after Push returns, so the expected list relies on delivery
      // happening within the call.
      delivered.push_back(chain.rec->frames.size());
    }
    EXPECT_EQ(delivered, (std::vector<size_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
    ASSERT_EQ(chain.rec->frames.size(), 3u);
    EXPECT_EQ(chain.rec->frames[0].data.size(), 9u * 80u);  // samples 1 to 9
    EXPECT_EQ(chain.rec->frames[0].start, 900000);           // with the times of sample 9
    EXPECT_EQ(chain.rec->frames[1].start, 1000000);
    EXPECT_EQ(chain.rec->frames[2].start, 1100000);
    ASSERT_EQ(PinOf(chain.filter, u"In")->EndOfStream(), S_OK);
    // Sample 12 was still held back and comes out on its own.
    ASSERT_EQ(chain.rec->frames.size(), 4u);
    EXPECT_EQ(chain.rec->frames[3].start, 1200000);
    EXPECT_EQ(chain.rec->frames[3].data.size(), 80u);
    // A stop without an end of stream leaves nothing behind for the next run.
    PushedFrame stray{std::vector<BYTE>(160, 0x55), 0, 1, {}, {}};
    // One more sample is left waiting in the filter when it stops. If it survived, the second pass
    // of the loop would see different counts and sizes.
    ASSERT_EQ(chain.src->Push(stray), S_OK);
    ASSERT_EQ(StopChain(chain.All()), S_OK);
  }
  {
    SCOPED_TRACE("fewer than nine samples come out whole at the end");
    chain.rec->frames.clear();
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    // The times are the same for all four, as only the byte total is checked here.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(chain.src->Push({std::vector<BYTE>(160, 1), 0, 1, {}, {}}), S_OK);
    EXPECT_TRUE(chain.rec->frames.empty());
    ASSERT_EQ(PinOf(chain.filter, u"In")->EndOfStream(), S_OK);
    // Four samples of 80 output bytes make 320. How many output samples carry them is left open.
    size_t total = 0;
    for (auto& r : chain.rec->frames) total += r.data.size();
    EXPECT_EQ(total, 4u * 80u);
  }
}

TEST(Sonovert, SamplesLongerThanASecondAreConvertedWhole) {
  TempFolder dir;
  std::vector<BYTE> format = AcmFormat(WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000);
  ASSERT_FALSE(format.empty());
  const WAVEFORMATEX in = Pcm(44100, 2, 16);
  const std::vector<BYTE> tone = MakeTone(dir, 44100, 2, 3.5);
  // The source buffer is as large as the whole clip, 3.5 * 176400 = 617400 bytes, so that it fits
  // into a single sample.
  Chain chain(in, reinterpret_cast<WAVEFORMATEX*>(format.data()), static_cast<LONG>(tone.size()));
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  // With the piece as long as the clip, the loop in RunClip pushes once and the end of stream has
  // to bring out the rest.
  const std::vector<BYTE> bytes = chain.RunClip(tone, tone.size(), in.nAvgBytesPerSec);
  WriteFile(dir.File("long.mp3"), bytes);
  const Probe p = Decode(dir.File("long.mp3"), 2);
  EXPECT_EQ(p.codec, "mp3");
  EXPECT_EQ(p.errors, "");
  EXPECT_GE(p.samples, static_cast<long long>(tone.size() / 4));
  // The same allowance as in the MPEG Layer-3 case above: 3456 + 1105 = 4561 frames.
  EXPECT_LE(p.samples, static_cast<long long>(tone.size() / 4) + 1152 * 3 + 1105);
}

TEST(Sonovert, SameFormatPassesThrough) {
  // 24-bit six-channel PCM at 96 kHz is nothing the ACM converts: it passes
  // only because no ACM call is made.
  for (WAVEFORMATEX format : {Pcm(44100, 2, 16), Pcm(96000, 6, 24)}) {
    SCOPED_TRACE(format.nChannels);
    WAVEFORMATEX out = format;
    Chain chain(format, &out, 4096);
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    EXPECT_TRUE(chain.sonovert->IsPassThrough());
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    // 4096 bytes are not a whole number of the 18-byte frames of the six-channel format, so the
    // sample has to pass without being cut to frames.
    std::vector<BYTE> data(4096);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(chain.src->Push({data, 1000, 2000, {}, {}}), S_OK);
    // A converting filter would still be holding this first sample.
    ASSERT_EQ(chain.rec->frames.size(), 1u) << "nothing held back";
    EXPECT_EQ(chain.rec->frames[0].data, data);
    EXPECT_EQ(chain.rec->frames[0].start, 1000);
    EXPECT_EQ(chain.rec->frames[0].stop, 2000);
    ASSERT_EQ(PinOf(chain.filter, u"In")->EndOfStream(), S_OK);
    // The end of stream adds no sample, since nothing was waiting.
    EXPECT_EQ(chain.rec->frames.size(), 1u);
  }
}

TEST(Sonovert, FormatTagDecidesSameness) {
  std::vector<BYTE> alaw = AcmFormat(WAVE_FORMAT_ALAW, 8000, 1);
  ASSERT_FALSE(alaw.empty());
  const WAVEFORMATEX pcm8 = Pcm(8000, 1, 8);
  const auto* a = reinterpret_cast<const WAVEFORMATEX*>(alaw.data());
  // Every number of 8-bit PCM matches A-law's; only the tag tells them apart.
  ASSERT_EQ(a->nAvgBytesPerSec, pcm8.nAvgBytesPerSec);
  ASSERT_EQ(a->nBlockAlign, pcm8.nBlockAlign);
  ASSERT_EQ(a->wBitsPerSample, pcm8.wBitsPerSample);
  EXPECT_FALSE(CSonovertFilter::IsSameFormat(a, &pcm8));
  EXPECT_TRUE(CSonovertFilter::IsSameFormat(&pcm8, &pcm8));
  // Without a graph to reconnect the source to 16 bits, the connection fails
  // rather than labelling PCM bytes A-law.
  Chain chain(pcm8, reinterpret_cast<WAVEFORMATEX*>(alaw.data()), 800);
  EXPECT_TRUE(FAILED(ConnectChain(chain.All())));
  // The failed connection must not leave the filter set to copy.
  EXPECT_FALSE(chain.sonovert->IsPassThrough());
}

TEST(Sonovert, TypesOffered) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> f = HoldFilter(CSonovertFilter::CreateInstance(nullptr, &hr));
  // This filter is not connected to anything, so the answers below come from the input pin's own
  // type check.
  CComPtr<IPin> in = PinOf(f, u"In"), out = PinOf(f, u"Out");
  CMediaType audio = PcmType(Pcm(8000, 1, 16));
  EXPECT_EQ(in->QueryAccept(&audio), S_OK);
  CMediaType video = MakeVideoType(MEDIASUBTYPE_RGB24, 2, 2, 24, 1);
  // S_FALSE is how QueryAccept says no; it is a success code, so testing with FAILED would miss
  // the refusal.
  EXPECT_EQ(in->QueryAccept(&video), S_FALSE);

  std::vector<BYTE> mp3 = AcmFormat(WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000);
  ASSERT_FALSE(mp3.empty());
  Chain chain(Pcm(44100, 2, 16), reinterpret_cast<WAVEFORMATEX*>(mp3.data()), 176400);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  CMediaType got = chain.rec->ConnectionType();
  EXPECT_EQ(got.majortype, MEDIATYPE_Audio);
  // The subtype stays PCM even for MP3 output; what the stream really holds is told by the format
  // record.
  EXPECT_EQ(got.subtype, MEDIASUBTYPE_PCM);
  // The sizes have to agree before memcmp, which would otherwise read past the shorter block. The
  // comparison includes the extra bytes behind the WAVEFORMATEX.
  ASSERT_EQ(got.cbFormat, mp3.size());
  EXPECT_EQ(0, std::memcmp(got.pbFormat, mp3.data(), mp3.size()));
}
