// The Audio Compression Manager: its catalogue calls, and a round trip through
// every driver, with a tone made by the ffmpeg tool and the result read back
// by ffprobe and ffmpeg.
#include <acm/msacm.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Exercises the public ACM calls from outside, without the internal headers. The helpers create a
// tone with ffmpeg, push it through a stream in pieces, wrap the output in a WAV file and measure
// what ffmpeg decodes from it. The catalogue tests check driver order, format records and error
// codes; the parameterised round trip runs one tone through each driver; the last test covers
// refusals and misuse. The round trip needs a shell with ffmpeg and ffprobe on the path and a
// writable /tmp.
std::string Shell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  // Standard error is merged into the output, so a tool's complaint ends up in the returned text
  // and in the assertion messages.
  std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  // status is left untouched here. Callers start their code at 1, so a shell that could not be
  // started still counts as a failure.
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  // pclose returns a wait status, not an exit code. A tool ended by a signal is reported as -1.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A file that cannot be opened gives an empty vector, which the callers' size checks then catch.
std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

class TempDir {
 public:
  // mkdtemp replaces the X characters in place, so the template must be a writable array and not a
  // string literal.
  TempDir() {
    char tmpl[] = "/tmp/acm_test_XXXXXX";
    if (mkdtemp(tmpl)) path_ = tmpl;
  }
  ~TempDir() { Shell("rm -rf '" + path_ + "'"); }
  // Joins a name to the directory. The callers put the result in single quotes on a command line,
  // so names must not contain that character.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Builds the record independently of the drivers, so a mistake in their arithmetic is not copied
// into the expected values.
WAVEFORMATEX Pcm(DWORD rate, WORD ch, WORD bits) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = ch;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = bits;
  w.nBlockAlign = static_cast<WORD>(ch * bits / 8);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  return w;
}

// A tone from the ffmpeg tool as 16-bit little-endian samples.
std::vector<BYTE> Tone(const TempDir& dir, DWORD rate, WORD ch, double seconds, int frequency = 1000) {
  // Each call overwrites the same file, so a second tone in one directory replaces the first. The
  // bytes are read back before returning.
  std::string raw = dir / "tone.raw";
  int rc = 1;
  std::string out = Shell("ffmpeg -v error -y -f lavfi -i 'sine=frequency=" + std::to_string(frequency) +
                              ":sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds) +
                              "' -ac " + std::to_string(ch) + " -f s16le -acodec pcm_s16le '" + raw + "'",
                          &rc);
  EXPECT_EQ(rc, 0) << out;
  return ReadFile(raw);
}

// Writes a RIFF file with a format chunk and a data chunk. The destination record goes in
// unchanged, so ffprobe judges the very header the driver supplied.
void WriteWav(const std::string& path, const WAVEFORMATEX* wfx, const std::vector<BYTE>& data) {
  // Plain PCM is stored as the classic 16-byte chunk without cbSize. Other tags add their extra
  // bytes, so a GSM record takes 18 + 2 = 20.
  const DWORD fmtBytes = wfx->wFormatTag == WAVE_FORMAT_PCM ? 16 : 18 + wfx->cbSize;
  std::vector<BYTE> f;
  auto put = [&f](const void* p, size_t n) {
    const BYTE* b = static_cast<const BYTE*>(p);
    f.insert(f.end(), b, b + n);
  };
  auto put32 = [&put](DWORD v) { put(&v, 4); };
  put("RIFF", 4);
  // The RIFF size covers everything after itself: the WAVE mark, two 8-byte chunk headers, both
  // bodies and their padding. PCM with 33075 data bytes gives 4 + 8 + 16 + 8 + 33075 + 1 = 33112.
  put32(static_cast<DWORD>(4 + 8 + fmtBytes + (fmtBytes & 1) + 8 + data.size() + (data.size() & 1)));
  put("WAVEfmt ", 8);
  put32(fmtBytes);
  put(wfx, fmtBytes);
  if (fmtBytes & 1) f.push_back(0);
  put("data", 4);
  // The chunk size is the real length. The padding byte that aligns an odd chunk is written
  // afterwards and not counted here.
  put32(static_cast<DWORD>(data.size()));
  put(data.data(), data.size());
  if (data.size() & 1) f.push_back(0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

// The output options strip section marks and key names, leaving the bare value. The trailing line
// break is removed so that the result can be compared with a plain string.
std::string Probe(const std::string& path, const std::string& entry) {
  std::string out = Shell("ffprobe -v error -select_streams a:0 -show_entries stream=" + entry +
                          " -of default=nw=1:nk=1 '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Frequency of the decoded tone by zero crossings, and the decoded length.
void Measure(const std::string& path, const TempDir& dir, double* frequency, double* seconds, int* rate) {
  std::string raw = dir / "decoded.raw";
  int rc = 1;
  std::string out = Shell("ffmpeg -v error -y -i '" + path + "' -ac 1 -f s16le -acodec pcm_s16le '" + raw + "'", &rc);
  // A failed ASSERT leaves just this helper, not the calling test. The caller's results then keep
  // their starting zeros and fail its range checks.
  ASSERT_EQ(rc, 0) << out;
  // The log level is error, so any text here means the decoder found the stream damaged even
  // though it returned 0.
  EXPECT_EQ(out, "") << "the decoder complained";
  std::vector<BYTE> bytes = ReadFile(raw);
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  *rate = std::stoi(Probe(path, "sample_rate"));
  *seconds = double(s.size()) / *rate;
  // Skip the codec's attack and tail.
  size_t from = *rate / 10, to = s.size() > size_t(*rate / 10) ? s.size() - *rate / 10 : 0;
  // Crossings with hysteresis, so codec noise around zero is not counted.
  int crossings = 0, side = 0;
  // side remembers the last clear polarity, and values between -1000 and 1000 leave it alone. The
  // first polarity found is not a crossing, so it is not counted. Two crossings make one cycle:
  // 2600 of them over the 1.3 seconds left of a 1.5 second tone give 1000 Hz.
  for (size_t i = from; i < to; ++i) {
    int now = s[i] > 1000 ? 1 : s[i] < -1000 ? -1 : 0;
    if (now && now != side) {
      if (side) ++crossings;
      side = now;
    }
  }
  *frequency = to > from ? crossings / 2.0 / (double(to - from) / *rate) : 0;
}

struct Converted {
  std::vector<BYTE> bytes;
  // Number of convert calls, so that a test can show the data really was split.
  int calls = 0;
};

// Converts the tone in pieces of `piece` bytes, START on the first and END on
// the last, with one prepared header per piece as a streaming filter does.
Converted ConvertInPieces(HACMSTREAM has, const std::vector<BYTE>& pcm, DWORD piece, DWORD srcBlock) {
  Converted c;
  DWORD room = 0;
  // The room is asked for once, for a full piece, and used for each call. The size answer
  // therefore has to cover frames held back earlier and the flush at the end as well.
  EXPECT_EQ(acmStreamSize(has, piece, &room, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_GT(room, 0u);
  std::vector<BYTE> src(piece), dst(room);
  size_t at = 0;
  bool first = true;
  while (at < pcm.size()) {
    // The last piece may be shorter than the others.
    DWORD n = static_cast<DWORD>(std::min<size_t>(piece, pcm.size() - at));
    std::memcpy(src.data(), &pcm[at], n);
    bool last = at + n >= pcm.size();
    // A fresh zeroed header for each piece, so no status or used count from the previous call can
    // satisfy the checks below.
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof(h);
    h.pbSrc = src.data();
    h.cbSrcLength = n;
    h.pbDst = dst.data();
    h.cbDstLength = room;
    EXPECT_EQ(acmStreamPrepareHeader(has, &h, 0), MMSYSERR_NOERROR);
    // With input that fits in one piece, START and END are both set on the same call.
    DWORD flags = ACM_STREAMCONVERTF_BLOCKALIGN | (first ? ACM_STREAMCONVERTF_START : 0) | (last ? ACM_STREAMCONVERTF_END : 0);
    EXPECT_EQ(acmStreamConvert(has, &h, flags), MMSYSERR_NOERROR);
    EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);
    // The stream must take each whole source block, even when the codec has no full frame yet and
    // merely holds the samples.
    EXPECT_EQ(h.cbSrcLengthUsed, n / srcBlock * srcBlock);
    EXPECT_LE(h.cbDstLengthUsed, room);
    c.bytes.insert(c.bytes.end(), dst.begin(), dst.begin() + h.cbDstLengthUsed);
    EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), MMSYSERR_NOERROR);
    ++c.calls;
    // Advances by what was offered, not by what was used. The two agree as long as piece is a
    // multiple of srcBlock; otherwise the tail of each piece would be skipped.
    at += n;
    first = false;
  }
  return c;
}

// Finds the first listed format of a tag with the given rate, channels (and
// bitrate for MPEG Layer-3), copied whole.
std::vector<BYTE> FindFormat(WORD tag, DWORD rate, WORD ch, DWORD avgBytes = 0) {
  // The callback is a lambda without captures, as a C function pointer requires, so the criteria
  // and the result travel through the instance value.
  struct Search {
    WORD tag;
    DWORD rate;
    WORD ch;
    DWORD avg;
    std::vector<BYTE> found;
  } search{tag, rate, ch, avgBytes, {}};
  DWORD size = 0;
  // Asks for the largest format of all drivers, so the buffer fits whichever record the
  // enumeration writes.
  acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size);
  std::vector<BYTE> buffer(size, 0);
  ACMFORMATDETAILS fd{};
  fd.cbStruct = sizeof(fd);
  fd.pwfx = reinterpret_cast<LPWAVEFORMATEX>(buffer.data());
  fd.cbwfx = size;
  // The tag is set both in the record and in dwFormatTag, and ACM_FORMATENUMF_WFORMATTAG restricts
  // the enumeration to it.
  fd.pwfx->wFormatTag = tag;
  fd.dwFormatTag = tag;
  EXPECT_EQ(acmFormatEnum(
                nullptr, &fd,
                [](HACMDRIVERID, LPACMFORMATDETAILS d, DWORD_PTR inst, DWORD) -> BOOL {
                  Search* s = reinterpret_cast<Search*>(inst);
                  const WAVEFORMATEX* w = d->pwfx;
                  // An avg of 0 matches any byte rate. Returning TRUE moves on to the next format,
                  // while FALSE further down ends the enumeration at the first match.
                  if (w->nSamplesPerSec != s->rate || w->nChannels != s->ch || (s->avg && w->nAvgBytesPerSec != s->avg))
                    return TRUE;
                  const BYTE* p = reinterpret_cast<const BYTE*>(w);
                  // The record lives in the shared buffer, which the next format would overwrite,
                  // so its bytes are copied out with the extra ones included.
                  s->found.assign(p, p + d->cbwfx);
                  return FALSE;
                },
                reinterpret_cast<DWORD_PTR>(&search), ACM_FORMATENUMF_WFORMATTAG),
            MMSYSERR_NOERROR);
  // Empty when nothing matched. The enumeration itself still succeeds then, so callers have to
  // test the result.
  return search.found;
}

// The counts must agree with each other: 6 drivers are 5 codecs and 1 converter.
TEST(AcmCatalogue, MetricsCountTheDriversAndSizeTheirFormats) {
  DWORD n = 0;
  ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_DRIVERS, &n), MMSYSERR_NOERROR);
  EXPECT_EQ(n, 6u);
  ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, &n), MMSYSERR_NOERROR);
  EXPECT_EQ(n, 5u);
  ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_CONVERTERS, &n), MMSYSERR_NOERROR);
  EXPECT_EQ(n, 1u);
  DWORD largest = 0;
  ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest), MMSYSERR_NOERROR);
  // Microsoft ADPCM has the longest record, 18 bytes plus 32 extra ones.
  EXPECT_EQ(largest, sizeof(ADPCMWAVEFORMAT));

  EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_DRIVERS, nullptr), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmMetrics(nullptr, 77, &n), MMSYSERR_NOTSUPPORTED);
  // The address of a local variable serves as a handle that the manager never gave out. It must be
  // refused with an error code and not be taken for an object.
  int bogus = 0;
  EXPECT_EQ(acmMetrics(reinterpret_cast<HACMOBJ>(&bogus), ACM_METRIC_MAX_SIZE_FORMAT, &n), MMSYSERR_INVALHANDLE);

  // Per driver, on its identifier and on an open handle alike.
  std::vector<HACMDRIVERID> ids;
  ASSERT_EQ(acmDriverEnum(
                [](HACMDRIVERID id, DWORD_PTR inst, DWORD) -> BOOL {
                  reinterpret_cast<std::vector<HACMDRIVERID>*>(inst)->push_back(id);
                  return TRUE;
                },
                reinterpret_cast<DWORD_PTR>(&ids), 0),
            MMSYSERR_NOERROR);
  ASSERT_EQ(ids.size(), 6u);
  // One size per driver in the fixed driver order, so a reordered table fails here too.
  const DWORD expected[] = {sizeof(PCMWAVEFORMAT), sizeof(IMAADPCMWAVEFORMAT), sizeof(ADPCMWAVEFORMAT),
                            sizeof(WAVEFORMATEX), sizeof(GSM610WAVEFORMAT), sizeof(MPEGLAYER3WAVEFORMAT)};
  // The same metric is asked through the identifier and through an open handle, and both must give
  // the same size. acmDriverID then leads from the handle back to the identifier.
  for (size_t i = 0; i < ids.size(); ++i) {
    DWORD byId = 0, byHandle = 0;
    EXPECT_EQ(acmMetrics(reinterpret_cast<HACMOBJ>(ids[i]), ACM_METRIC_MAX_SIZE_FORMAT, &byId), MMSYSERR_NOERROR);
    HACMDRIVER had = nullptr;
    ASSERT_EQ(acmDriverOpen(&had, ids[i], 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmMetrics(reinterpret_cast<HACMOBJ>(had), ACM_METRIC_MAX_SIZE_FORMAT, &byHandle), MMSYSERR_NOERROR);
    EXPECT_EQ(byId, expected[i]);
    EXPECT_EQ(byHandle, byId);
    // Counting drivers makes sense for the whole manager but not for a single one, so the call is
    // refused when a handle is given.
    EXPECT_EQ(acmMetrics(reinterpret_cast<HACMOBJ>(had), ACM_METRIC_COUNT_DRIVERS, &n), ACMERR_NOTPOSSIBLE);
    HACMDRIVERID back = nullptr;
    EXPECT_EQ(acmDriverID(reinterpret_cast<HACMOBJ>(had), &back, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(back, ids[i]);
    EXPECT_EQ(acmDriverClose(had, 0), MMSYSERR_NOERROR);
    // Closing twice checks that the manager forgets a handle when it is closed and reports the
    // second attempt.
    EXPECT_EQ(acmDriverClose(had, 0), MMSYSERR_INVALHANDLE);
  }
}

TEST(AcmCatalogue, DriversInFixedOrderAndEnumerationStops) {
  struct Seen {
    std::vector<std::string> names;
    std::vector<DWORD> support;
    // The callback returns FALSE once this many drivers have been seen. 100 is more than the 6
    // that exist, so the first walk runs to its end.
    int stopAfter;
  } seen{{}, {}, 100};
  auto cb = [](HACMDRIVERID id, DWORD_PTR inst, DWORD support) -> BOOL {
    Seen* s = reinterpret_cast<Seen*>(inst);
    ACMDRIVERDETAILS d{};
    d.cbStruct = sizeof(d);
    EXPECT_EQ(acmDriverDetails(id, &d, 0), MMSYSERR_NOERROR);
    // The support flags passed to the callback and those in the details record must be the same.
    EXPECT_EQ(d.fdwSupport, support);
    EXPECT_EQ(d.fccType, ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC);
    s->names.push_back(d.szLongName);
    s->support.push_back(support);
    return static_cast<int>(s->names.size()) < s->stopAfter;
  };
  ASSERT_EQ(acmDriverEnum(cb, reinterpret_cast<DWORD_PTR>(&seen), ACM_DRIVERENUMF_NOLOCAL), MMSYSERR_NOERROR);
  ASSERT_EQ(seen.names.size(), 6u);
  EXPECT_NE(seen.names[0].find("PCM"), std::string::npos);
  EXPECT_NE(seen.names[1].find("IMA ADPCM"), std::string::npos);
  EXPECT_NE(seen.names[2].find("Microsoft ADPCM"), std::string::npos);
  EXPECT_NE(seen.names[3].find("G.711"), std::string::npos);
  EXPECT_NE(seen.names[4].find("GSM 6.10"), std::string::npos);
  EXPECT_NE(seen.names[5].find("MPEG Layer-3"), std::string::npos);
  EXPECT_EQ(seen.support[0], DWORD(ACMDRIVERDETAILS_SUPPORTF_CONVERTER));

  // With a limit of 2 the second callback stops the walk. Stopping early is not an error, so the
  // call still returns success.
  seen = {{}, {}, 2};
  ASSERT_EQ(acmDriverEnum(cb, reinterpret_cast<DWORD_PTR>(&seen), 0), MMSYSERR_NOERROR);
  EXPECT_EQ(seen.names.size(), 2u);
  EXPECT_EQ(acmDriverEnum(nullptr, 0, 0), MMSYSERR_INVALPARAM);
  // An undefined flag bit is refused, unlike ACM_DRIVERENUMF_NOLOCAL above.
  EXPECT_EQ(acmDriverEnum(cb, reinterpret_cast<DWORD_PTR>(&seen), 0x1), MMSYSERR_INVALFLAG);
}

// The catalogue's own walk: every driver, every format of every tag (tag 0),
// into a buffer of the driver's largest format.
TEST(AcmCatalogue, EveryFormatIsARealRecordWithText) {
  struct Walk {
    std::vector<std::vector<BYTE>> formats;
    std::vector<std::string> texts;
    std::vector<WORD> tags;
  } walk;
  ASSERT_EQ(acmDriverEnum(
                [](HACMDRIVERID id, DWORD_PTR inst, DWORD) -> BOOL {
                  HACMDRIVER had = nullptr;
                  EXPECT_EQ(acmDriverOpen(&had, id, 0), MMSYSERR_NOERROR);
                  DWORD size = 0;
                  acmMetrics(reinterpret_cast<HACMOBJ>(had), ACM_METRIC_MAX_SIZE_FORMAT, &size);
                  // The PCM driver reports sizeof(PCMWAVEFORMAT), which is 16 and less than a full
                  // WAVEFORMATEX. Without this floor the subtraction of 18 below would wrap
                  // around.
                  size = std::max<DWORD>(size, 18);
                  std::vector<BYTE> buffer(size, 0);
                  ACMFORMATDETAILS fd{};
                  fd.cbStruct = sizeof(fd);
                  fd.pwfx = reinterpret_cast<LPWAVEFORMATEX>(buffer.data());
                  // Tag 0 with no flags asks for all formats of the driver rather than those of
                  // one tag.
                  fd.pwfx->wFormatTag = WAVE_FORMAT_UNKNOWN;
                  fd.pwfx->cbSize = static_cast<WORD>(size - 18);
                  fd.cbwfx = size;
                  EXPECT_EQ(acmFormatEnum(
                                had, &fd,
                                [](HACMDRIVERID, LPACMFORMATDETAILS d, DWORD_PTR inst, DWORD) -> BOOL {
                                  Walk* w = reinterpret_cast<Walk*>(inst);
                                  const BYTE* p = reinterpret_cast<const BYTE*>(d->pwfx);
                                  // Copied inside the callback, because the enumeration reuses the
                                  // one buffer for each format.
                                  w->formats.emplace_back(p, p + d->cbwfx);
                                  w->texts.push_back(d->szFormat);
                                  EXPECT_EQ(d->dwFormatTag, d->pwfx->wFormatTag);
                                  return TRUE;
                                },
                                inst, 0),
                            MMSYSERR_NOERROR);
                  // Passes a pointer to the tag list of the outer walk, so tags of successive
                  // drivers gather in a single vector in driver order.
                  struct Tags {
                    std::vector<WORD>* out;
                  } tags{&reinterpret_cast<Walk*>(inst)->tags};
                  ACMFORMATTAGDETAILS td{};
                  td.cbStruct = sizeof(td);
                  EXPECT_EQ(acmFormatTagEnum(
                                had, &td,
                                [](HACMDRIVERID, LPACMFORMATTAGDETAILS t, DWORD_PTR inst, DWORD) -> BOOL {
                                  EXPECT_GT(t->cStandardFormats, 0u);
                                  EXPECT_GT(std::strlen(t->szFormatTag), 0u);
                                  reinterpret_cast<Tags*>(inst)->out->push_back(static_cast<WORD>(t->dwFormatTag));
                                  return TRUE;
                                },
                                reinterpret_cast<DWORD_PTR>(&tags), 0),
                            MMSYSERR_NOERROR);
                  // Each driver is closed before the walk goes on, so just one handle is open at a
                  // time.
                  EXPECT_EQ(acmDriverClose(had, 0), MMSYSERR_NOERROR);
                  return TRUE;
                },
                reinterpret_cast<DWORD_PTR>(&walk), 0),
            MMSYSERR_NOERROR);
  // PCM with every driver, then each codec's own tags.
  EXPECT_EQ(walk.tags, (std::vector<WORD>{1, 1, 0x11, 1, 0x02, 1, 0x06, 0x07, 1, 0x31, 1, 0x55}));
  std::set<WORD> seenTags;
  for (size_t i = 0; i < walk.formats.size(); ++i) {
    const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(walk.formats[i].data());
    seenTags.insert(w->wFormatTag);
    SCOPED_TRACE(walk.texts[i]);
    // Players divide by these two fields, so a zero in a listed record would be unusable.
    EXPECT_NE(w->nBlockAlign, 0);
    EXPECT_GT(w->nAvgBytesPerSec, 0u);
    EXPECT_FALSE(walk.texts[i].empty());
    if (w->wFormatTag == WAVE_FORMAT_PCM) {
      EXPECT_EQ(w->nBlockAlign, w->nChannels * w->wBitsPerSample / 8);
      EXPECT_EQ(w->nAvgBytesPerSec, w->nSamplesPerSec * w->nBlockAlign);
    } else {
      // The size handed to the callback must match the record's own cbSize, since a program copies
      // the format by one or the other.
      EXPECT_EQ(walk.formats[i].size(), 18u + w->cbSize);
    }
    if (w->wFormatTag == WAVE_FORMAT_ADPCM) {
      EXPECT_EQ(w->cbSize, 32);
    }
    if (w->wFormatTag == WAVE_FORMAT_IMA_ADPCM) {
      EXPECT_EQ(w->cbSize, 2);
    }
    if (w->wFormatTag == WAVE_FORMAT_GSM610) {
      EXPECT_EQ(w->nBlockAlign, 65);
    }
    if (w->wFormatTag == WAVE_FORMAT_MPEGLAYER3) {
      EXPECT_EQ(w->cbSize, MPEGLAYER3_WFX_EXTRA_BYTES);
    }
  }
  // The standard wave format tags, each met at least once: PCM, Microsoft ADPCM, A-law, u-law, IMA
  // ADPCM, GSM 6.10 and MPEG Layer-3.
  EXPECT_EQ(seenTags, (std::set<WORD>{1, 2, 6, 7, 0x11, 0x31, 0x55}));
}

TEST(AcmCatalogue, DetailsAndSuggestion) {
  WAVEFORMATEX src = Pcm(44100, 2, 16);
  // 64 bytes hold the longest record in the catalogue, which takes 50.
  std::vector<BYTE> dst(64, 0);
  LPWAVEFORMATEX d = reinterpret_cast<LPWAVEFORMATEX>(dst.data());
  d->wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  // The flag fixes the tag alone. Rate and channels are left to the manager, which has to keep
  // those of the source, as the encoders cannot change them.
  ASSERT_EQ(acmFormatSuggest(nullptr, &src, d, 64, ACM_FORMATSUGGESTF_WFORMATTAG), MMSYSERR_NOERROR);
  EXPECT_EQ(d->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
  EXPECT_EQ(d->nSamplesPerSec, 44100u);
  EXPECT_EQ(d->nChannels, 2);
  // A query opens nothing and so needs no place for a handle. It shows that the suggested format
  // can really be used with this source.
  EXPECT_EQ(acmStreamOpen(nullptr, nullptr, &src, d, nullptr, 0, 0, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR);

  d->wFormatTag = WAVE_FORMAT_GSM610;  // GSM is mono only
  EXPECT_EQ(acmFormatSuggest(nullptr, &src, d, 64, ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE);

  ACMFORMATDETAILS fd{};
  fd.cbStruct = sizeof(fd);
  fd.pwfx = d;
  fd.cbwfx = 64;
  fd.dwFormatTag = WAVE_FORMAT_ALAW;
  fd.dwFormatIndex = 0;
  ASSERT_EQ(acmFormatDetails(nullptr, &fd, ACM_FORMATDETAILSF_INDEX), MMSYSERR_NOERROR);
  EXPECT_EQ(d->wFormatTag, WAVE_FORMAT_ALAW);
  // Index 0 is the first record the G.711 driver builds for this tag, with the lowest rate and one
  // channel.
  EXPECT_STREQ(fd.szFormat, "8.000 kHz, 8 Bit, Mono");
  // Clearing the text proves that the next call writes it anew. That call finds the format by the
  // record still in the buffer, not by its index.
  fd.szFormat[0] = 0;
  ASSERT_EQ(acmFormatDetails(nullptr, &fd, ACM_FORMATDETAILSF_FORMAT), MMSYSERR_NOERROR);
  EXPECT_STREQ(fd.szFormat, "8.000 kHz, 8 Bit, Mono");
  // The tag has 8 formats, from four rates by two channel counts, so this index is far past the
  // end.
  fd.dwFormatIndex = 999;
  EXPECT_EQ(acmFormatDetails(nullptr, &fd, ACM_FORMATDETAILSF_INDEX), ACMERR_NOTPOSSIBLE);
}

struct RoundTrip {
  const char* name;
  WORD tag;
  DWORD rate;
  WORD channels;
  DWORD avgBytes;       // picks the MPEG Layer-3 bitrate
  const char* codec;    // as ffprobe names it
  WAVEFORMATEX target;  // for PCM, the converted format
};

// An empty fixture that carries the parameter. Each entry of the list below becomes a test of its
// own.
class AcmRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(AcmRoundTrip, ToneSurvivesSeveralConversionsAndASecondRun) {
  const RoundTrip& rt = GetParam();
  TempDir dir;
  WAVEFORMATEX src = Pcm(rt.rate, rt.channels, 16);
  std::vector<BYTE> target;
  // PCM targets come from the parameter, because they may differ from the source in rate, channels
  // and width. Codec targets are taken from the catalogue, so the listed records themselves get
  // tested.
  if (rt.tag == WAVE_FORMAT_PCM) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&rt.target);
    target.assign(p, p + sizeof(WAVEFORMATEX));
  } else {
    target = FindFormat(rt.tag, rt.rate, rt.channels, rt.avgBytes);
  }
  ASSERT_FALSE(target.empty());
  LPWAVEFORMATEX dst = reinterpret_cast<LPWAVEFORMATEX>(target.data());

  // A null driver lets the manager choose.
  HACMSTREAM has = nullptr;
  ASSERT_EQ(acmStreamOpen(&has, nullptr, &src, dst, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), MMSYSERR_NOERROR);
  const double seconds = 1.5;
  std::vector<BYTE> pcm = Tone(dir, rt.rate, rt.channels, seconds);
  // The tone must have the expected length to within one sample per channel, or the length checks
  // further down would judge the wrong thing.
  ASSERT_NEAR(double(pcm.size() / src.nBlockAlign), rt.rate * seconds, 1.0);
  // Pieces of whole samples that are no multiple of any codec frame, so frames
  // and blocks straddle the calls.
  const DWORD piece = (rt.rate / 7 + 3) * src.nBlockAlign;
  // Both runs use the same stream handle. The second shows that END leaves the converter ready for
  // new input, with no samples or timestamps left from the first.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run, after END");
    Converted c = ConvertInPieces(has, pcm, piece, src.nBlockAlign);
    // A piece is about a seventh of a second, so 1.5 seconds at 44100 Hz are 66150 frames in
    // pieces of 6303, which makes 11 calls.
    EXPECT_GT(c.calls, 5);
    ASSERT_FALSE(c.bytes.empty());
    std::string wav = dir / ("out" + std::to_string(run) + ".wav");
    WriteWav(wav, dst, c.bytes);
    EXPECT_EQ(Probe(wav, "codec_name"), rt.codec);
    EXPECT_EQ(Probe(wav, "sample_rate"), std::to_string(dst->nSamplesPerSec));
    EXPECT_EQ(Probe(wav, "channels"), std::to_string(dst->nChannels));
    // The zeros fail the checks below if Measure gives up early.
    double frequency = 0, decoded = 0;
    int rate = 0;
    Measure(wav, dir, &frequency, &decoded, &rate);
    // The margin of 15 Hz allows for coding noise and the cut ends, yet catches a wrong rate or
    // swapped channels count, which would shift the tone by far more.
    EXPECT_NEAR(frequency, 1000.0, 15.0);
    // Whole blocks and the encoder's delay may add a little, never lose much.
    EXPECT_GT(decoded, seconds - 0.02);
    // At 22050 Hz the allowance is about 3300 samples, or between five and six Layer III frames of
    // 576.
    EXPECT_LT(decoded, seconds + 0.15);
  }
  EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_INVALHANDLE);
}

// Covers each of the six drivers at least once, with both laws of G.711. The byte rates 16000 and
// 8000 select 128 and 64 kbit/s. The last argument turns the name field into the test's suffix, so
// the names must consist of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    EveryDriver, AcmRoundTrip,
    ::testing::Values(RoundTrip{"PcmResampled", WAVE_FORMAT_PCM, 44100, 2, 0, "pcm_u8", Pcm(22050, 1, 8)},
                      RoundTrip{"PcmUpToStereo", WAVE_FORMAT_PCM, 16000, 1, 0, "pcm_s16le", Pcm(48000, 2, 16)},
                      RoundTrip{"ImaAdpcm", WAVE_FORMAT_IMA_ADPCM, 22050, 2, 0, "adpcm_ima_wav", {}},
                      RoundTrip{"MsAdpcm", WAVE_FORMAT_ADPCM, 11025, 1, 0, "adpcm_ms", {}},
                      RoundTrip{"ALaw", WAVE_FORMAT_ALAW, 8000, 1, 0, "pcm_alaw", {}},
                      RoundTrip{"MuLaw", WAVE_FORMAT_MULAW, 22050, 2, 0, "pcm_mulaw", {}},
                      RoundTrip{"Gsm", WAVE_FORMAT_GSM610, 8000, 1, 0, "gsm_ms", {}},
                      RoundTrip{"Mp3Stereo", WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000, "mp3", {}},
                      RoundTrip{"Mp3Mono22k", WAVE_FORMAT_MPEGLAYER3, 22050, 1, 8000, "mp3", {}}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(AcmStream, RefusalsAndMisuseGiveTheirCodes) {
  WAVEFORMATEX pcm8 = Pcm(44100, 2, 8), pcm16 = Pcm(44100, 2, 16);
  std::vector<BYTE> mp3 = FindFormat(WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000);
  ASSERT_FALSE(mp3.empty());
  LPWAVEFORMATEX dst = reinterpret_cast<LPWAVEFORMATEX>(mp3.data());
  HACMSTREAM has = nullptr;
  // The encoders take 16-bit PCM at their own rate and channels only.
  EXPECT_EQ(acmStreamOpen(&has, nullptr, &pcm8, dst, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  WAVEFORMATEX other = Pcm(22050, 2, 16);
  // 22050 Hz against a 44100 Hz target: the manager must refuse the pair and not resample on the
  // way.
  EXPECT_EQ(acmStreamOpen(&has, nullptr, &other, dst, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  WAVEFORMATEX broken = pcm16;
  // A block size of 0 contradicts the other fields. The source has to be refused before any
  // converter divides by it.
  broken.nBlockAlign = 0;
  EXPECT_EQ(acmStreamOpen(&has, nullptr, &broken, &pcm8, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  // None of the refused calls may have written a handle.
  EXPECT_EQ(has, nullptr);

  // A driver that lacks the tag refuses; the one that has it opens.
  std::vector<HACMDRIVERID> ids;
  acmDriverEnum(
      [](HACMDRIVERID id, DWORD_PTR inst, DWORD) -> BOOL {
        reinterpret_cast<std::vector<HACMDRIVERID>*>(inst)->push_back(id);
        return TRUE;
      },
      reinterpret_cast<DWORD_PTR>(&ids), 0);
  HACMDRIVER gsm = nullptr, lame = nullptr;
  // Identifiers follow the fixed driver order, so index 4 is the GSM driver and index 5 the Layer
  // III one.
  ASSERT_EQ(acmDriverOpen(&gsm, ids[4], 0), MMSYSERR_NOERROR);
  ASSERT_EQ(acmDriverOpen(&lame, ids[5], 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamOpen(&has, gsm, &pcm16, dst, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  ASSERT_EQ(acmStreamOpen(&has, lame, &pcm16, dst, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME), MMSYSERR_NOERROR);
  HACMDRIVERID id = nullptr;
  EXPECT_EQ(acmDriverID(reinterpret_cast<HACMOBJ>(has), &id, 0), MMSYSERR_NOERROR);
  // A stream handle also leads back to the driver that serves it.
  EXPECT_EQ(id, ids[5]);
  // A driver cannot be closed while a stream uses it. The same call succeeds at the end, once the
  // stream is closed.
  EXPECT_EQ(acmDriverClose(lame, 0), ACMERR_BUSY);

  std::vector<BYTE> src(4096, 0), out(16384, 0);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof(h);
  h.pbSrc = src.data();
  h.cbSrcLength = 4096;
  h.pbDst = out.data();
  h.cbDstLength = 16384;
  // Converting and unpreparing both need a prepared header, and each refuses without one.
  EXPECT_EQ(acmStreamConvert(has, &h, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), ACMERR_UNPREPARED);
  ASSERT_EQ(acmStreamPrepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED);
  EXPECT_EQ(acmStreamConvert(has, &h, 0x1000), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamConvert(has, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  // 4096 bytes are 1024 stereo frames, less than the 1152 of one Layer III frame. The input is
  // held back, but it still counts as fully used.
  EXPECT_EQ(h.cbSrcLengthUsed, 4096u);
  h.cbSrcLength = 8192;  // longer than prepared
  EXPECT_EQ(acmStreamConvert(has, &h, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), MMSYSERR_INVALPARAM);
  // Unpreparing compares the length with the prepared one too, so the old value has to be put back
  // before the header can be released.
  h.cbSrcLength = 4096;
  EXPECT_EQ(acmStreamUnprepareHeader(has, &h, 0), MMSYSERR_NOERROR);
  DWORD size = 0;
  EXPECT_EQ(acmStreamSize(has, 176400, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  // 176400 bytes are one second of source, which makes 16000 bytes at 128 kbit/s. DestinationFor
  // gives 38 + 2 + 3 = 43 frames of 418 bytes, or 17974.
  EXPECT_GE(size, 16000u);
  // One byte holds no encoded frame, so there is no source size to report.
  EXPECT_EQ(acmStreamSize(has, 1, &size, ACM_STREAMSIZEF_DESTINATION), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamSize(has, 176400, nullptr, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(acmStreamClose(has, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamSize(has, 176400, &size, 0), MMSYSERR_INVALHANDLE);
  // Works now that no stream depends on the driver any more.
  EXPECT_EQ(acmDriverClose(lame, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmDriverClose(gsm, 0), MMSYSERR_NOERROR);
}

}  // namespace
