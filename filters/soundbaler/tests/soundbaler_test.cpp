// Soundbaler between a scripted source and a recording sink, fed with ramp PCM:
// every 4-byte frame of 16-bit stereo holds its own position in the stream, so
// the delivered bytes name exactly which frames passed.
#include <filters/interfaces.h>

#include <gtest/gtest.h>

#include <cstring>

#include "graph_fixture.h"
#include "soundbaler_filter.h"

namespace {

// Frames per second; with 4 bytes a frame the default type runs at 176400 bytes a second.
constexpr DWORD kRate = 44100;
constexpr LONGLONG kSecond = 10000000;

// The defaults match the 4-byte frames of Ramp; other arguments serve the type and buffer test.
CMediaType PcmType(DWORD rate = kRate, WORD channels = 2, WORD bits = 16) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  // Also clears cbSize, which is not set below.
  std::memset(wfx, 0, sizeof(*wfx));
  wfx->wFormatTag = WAVE_FORMAT_PCM;
  wfx->nChannels = channels;
  wfx->nSamplesPerSec = rate;
  wfx->wBitsPerSample = bits;
  wfx->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wfx->nAvgBytesPerSec = rate * wfx->nBlockAlign;
  mt.SetSampleSize(wfx->nBlockAlign);
  return mt;
}

// Rounds down, so frame 1 is at 226 and not 226.76. The filter rounds durations to the nearest
// frame, which makes up for the lost fraction.
LONGLONG TimeOfFrame(LONGLONG frame) { return frame * kSecond / kRate; }

// Writes the frame number as one 32-bit value across both channels, so a shift by a single channel
// or byte would show in a comparison.
std::vector<BYTE> Ramp(uint32_t first, uint32_t count) {
  std::vector<BYTE> bytes(count * 4);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = first + i;
    std::memcpy(&bytes[i * 4], &v, 4);
  }
  return bytes;
}

// The filter between a source and a sink. The CComPtr members own the objects; `src` and `rec`
// point to the same ones for calls beyond the COM interfaces.
struct Chain {
  CComPtr<IBaseFilter> source, filter, sink;
  CScriptedSource* src = nullptr;
  CRecordingSink* rec = nullptr;
  CComPtr<ISoundbalerConfig> config;

  explicit Chain(const CMediaType& type = PcmType(), LONG buffer = 64 * 1024) {
    HRESULT hr = S_OK;
    filter = HoldFilter(CSoundbalerFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    filter->QueryInterface(IID_ISoundbalerConfig, reinterpret_cast<void**>(&config));
    src = CScriptedSource::Create(type, buffer);
    source = HoldFilter(src);
    rec = CRecordingSink::Create();
    sink = HoldFilter(rec);
  }
  std::vector<IBaseFilter*> All() { return {source, filter, sink}; }
  // Stops before disconnecting, as pins of active filters refuse to disconnect.
  ~Chain() {
    StopChain(All());
    DisconnectChain(All());
  }
  // The interface wants pointers, so this takes plain values and passes the addresses of its own
  // copies.
  void SetRange(LONGLONG start, LONGLONG stop) { EXPECT_EQ(config->SetRange(&start, &stop), S_OK); }
  // Pushes `total` ramp frames in samples of `perSample`, stamped from their position.
  void PushRamp(uint32_t total, uint32_t perSample, uint32_t first = 0) {
    for (uint32_t at = first; at < first + total; at += perSample) {
      // The last sample takes what is left: 88200 frames in samples of 1001 end with one of 112.
      const uint32_t n = std::min(perSample, first + total - at);
      PushedFrame f{Ramp(at, n), TimeOfFrame(at), TimeOfFrame(at + n), {}, {}};
      // Dropped samples must return S_OK too, so this also checks that trimming is not reported
      // upstream.
      EXPECT_EQ(src->Push(f), S_OK);
    }
  }
  std::vector<BYTE> Delivered() const {
    std::vector<BYTE> all;
    for (const RecordedFrame& r : rec->frames) all.insert(all.end(), r.data.begin(), r.data.end());
    return all;
  }
};

}  // namespace

TEST(Soundbaler, DeliversExactlyTheRange) {
  struct {
    const char* what;
    uint32_t perSample;
    LONGLONG start, stop;  // in frames; the range is given in time units
  } cases[] = {
      {"range on sample boundaries", 4410, 8820, 30870},
      {"start inside a sample", 4410, 11025, 33075},
      {"stop inside a sample", 4410, 8820, 20000},
      {"both inside, odd samples", 1001, 12345, 23456},
      {"one second from zero", 44100 / 8, 0, 44100},
      {"range in a single sample", 44100, 300, 700},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chain chain;
    chain.SetRange(TimeOfFrame(c.start), TimeOfFrame(c.stop));
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    // Two seconds of audio, which reach past the end of every range in the table, so both ends are
    // put to the test.
    chain.PushRamp(88200, c.perSample);
    // For the stop inside a sample, 11180 frames are due: two whole samples of 4410 and then 2360
    // frames of the third.
    EXPECT_EQ(chain.Delivered(), Ramp(static_cast<uint32_t>(c.start), static_cast<uint32_t>(c.stop - c.start)));
    ASSERT_FALSE(chain.rec->frames.empty());
    // The clip's audio starts at its start.
    EXPECT_EQ(chain.rec->frames.front().timeResult, S_OK);
    // Frame times and cut durations are both rounded down, so the first stamp may be off by one
    // unit.
    EXPECT_LE(std::llabs(chain.rec->frames.front().start), 1);
  }
}

TEST(Soundbaler, ARangeOffFrameBoundariesKeepsWholeFrames) {
  Chain chain;
  // 4.6 frames in, 10.4 frames long: frames 5 to 14.
  chain.SetRange(TimeOfFrame(4) + 6 * kSecond / kRate / 10, TimeOfFrame(15));
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  chain.PushRamp(100, 7);
  const std::vector<BYTE> got = chain.Delivered();
  EXPECT_EQ(got.size() % 4, 0u);
  // The start is 907 + 136 = 1043, or 4.6 frames, so 5 frames are cut from the first sample of 7.
  // The length is 3401 - 1043 = 2358, or 10.4 frames, which makes a budget of 10: two frames, then
  // seven, then one.
  EXPECT_EQ(got, Ramp(5, 10));
}

// Several runs over one connection. If the byte count were not reset, the first run would use up
// the budget and the second would deliver nothing.
TEST(Soundbaler, EachRunCountsAfresh) {
  Chain chain;
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  for (uint32_t clip = 0; clip < 3; ++clip) {
    SCOPED_TRACE(clip);
    chain.rec->frames.clear();
    // Moves the ramp values but not the times, so bytes left from an earlier run could not pass
    // for this one's.
    const uint32_t first = 1000 * clip;
    chain.SetRange(TimeOfFrame(500), TimeOfFrame(2500));
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    // Each run's stream starts at 0 again (the source was seeked).
    for (uint32_t at = 0; at < 4000; at += 256) {
      std::vector<BYTE> data = Ramp(first + at, 256);
      PushedFrame f{data, TimeOfFrame(at), TimeOfFrame(at + 256), {}, {}};
      ASSERT_EQ(chain.src->Push(f), S_OK);
    }
    EXPECT_EQ(chain.Delivered(), Ramp(first + 500, 2000));
    ASSERT_EQ(StopChain(chain.All()), S_OK);
  }
}

TEST(Soundbaler, TimesAndOddRanges) {
  {
    SCOPED_TRACE("output times shift by the range start");
    Chain chain;
    chain.SetRange(2 * kSecond, 10 * kSecond);
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    // The times span 50 ms although 100 frames last about 2 ms. As nothing is cut, the stamped
    // length has to survive the shift. 7 and 9 are media times, which pass unchanged.
    PushedFrame f{Ramp(0, 100), 25000000, 25500000, 7, 9};
    ASSERT_EQ(chain.src->Push(f), S_OK);
    ASSERT_EQ(chain.rec->frames.size(), 1u);
    EXPECT_EQ(chain.rec->frames[0].start, 5000000);
    EXPECT_EQ(chain.rec->frames[0].stop, 5500000);
    EXPECT_EQ(chain.rec->frames[0].mediaTimeResult, S_OK);
    EXPECT_EQ(chain.rec->frames[0].mediaStart, 7);
    EXPECT_EQ(chain.rec->frames[0].mediaStop, 9);
  }
  {
    SCOPED_TRACE("a stop before the start passes nothing");
    Chain chain;
    // The range length is negative, and so is the budget.
    chain.SetRange(TimeOfFrame(2000), TimeOfFrame(1000));
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    chain.PushRamp(8000, 500);
    EXPECT_TRUE(chain.rec->frames.empty());
  }
  {
    SCOPED_TRACE("samples before the range and after its budget are dropped with S_OK");
    Chain chain;
    chain.SetRange(TimeOfFrame(1000), TimeOfFrame(1500));
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    // Ends at frame 500, before the range begins at 1000.
    chain.PushRamp(500, 500);            // before: dropped
    // These 500 frames use up the budget exactly, leaving nothing for the next sample even though
    // it starts right at the stop time.
    chain.PushRamp(500, 500, 1000);      // inside
    chain.PushRamp(500, 500, 1500);      // past the budget
    ASSERT_EQ(chain.rec->frames.size(), 1u);
    EXPECT_EQ(chain.rec->frames[0].data, Ramp(1000, 500));
  }
  {
    SCOPED_TRACE("a sample with only a start time keeps its times unshifted");
    Chain chain;
    chain.SetRange(TimeOfFrame(100), TimeOfFrame(1000));
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    // The empty stop gives a sample whose GetTime reports a start alone. That is enough to place
    // it in the range, but its times are not rewritten.
    PushedFrame f{Ramp(200, 100), TimeOfFrame(200), {}, {}, {}};
    ASSERT_EQ(chain.src->Push(f), S_OK);
    ASSERT_EQ(chain.rec->frames.size(), 1u);
    EXPECT_EQ(chain.rec->frames[0].data, Ramp(200, 100));
    EXPECT_EQ(chain.rec->frames[0].start, TimeOfFrame(200));
  }
}

TEST(Soundbaler, SamplesWithoutTimesOrByteRate) {
  {
    SCOPED_TRACE("untimed samples count against the range once it has begun");
    Chain chain;
    chain.SetRange(TimeOfFrame(0), TimeOfFrame(1000));
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    ASSERT_EQ(chain.src->Push({Ramp(0, 300), {}, {}, {}, {}}), S_OK);  // nothing passed yet: no place in the range
    EXPECT_TRUE(chain.rec->frames.empty());
    // Timed frames open the range, and from here on the byte count alone places the untimed
    // samples.
    chain.PushRamp(600, 600);
    ASSERT_EQ(chain.src->Push({Ramp(600, 300), {}, {}, {}, {}}), S_OK);
    // 900 of the 1000 frames are through by now, so only the first 100 of these pass.
    ASSERT_EQ(chain.src->Push({Ramp(900, 300), {}, {}, {}, {}}), S_OK);
    // The budget is used up and this sample is dropped, still with S_OK.
    ASSERT_EQ(chain.src->Push({Ramp(1200, 300), {}, {}, {}, {}}), S_OK);
    EXPECT_EQ(chain.Delivered(), Ramp(0, 1000));
  }
  {
    SCOPED_TRACE("without a WAVEFORMATEX only start times decide");
    CMediaType other = PcmType();
    // The format block is still there, but with another format type the filter does not read it,
    // so it has no byte rate to cut by.
    other.SetFormatType(&GUID_NULL);
    Chain chain(other);
    chain.SetRange(TimeOfFrame(100), TimeOfFrame(300));
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    // The stop time is inclusive in this mode, which is why 300 frames come out of a range 200
    // frames long.
    chain.PushRamp(500, 100);
    EXPECT_EQ(chain.Delivered(), Ramp(100, 300));  // samples starting at 100, 200 and 300 pass whole
  }
}

TEST(Soundbaler, TypesAndBuffers) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> f = HoldFilter(CSoundbalerFilter::CreateInstance(nullptr, &hr));
  CComPtr<IPin> out = PinOf(f, u"Out");
  CComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* pmt = nullptr;
  EXPECT_NE(types->Next(1, &pmt, nullptr), S_OK);  // nothing offered while the input is open

  // 8-bit mono has a block size of 1 byte and differs from the defaults in each of its numbers, so
  // the type has to come from the source.
  Chain chain(PcmType(22050, 1, 8), 3000);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  CMediaType got = chain.rec->ConnectionType();
  EXPECT_TRUE(got == PcmType(22050, 1, 8));
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  // Set after the pause, yet it holds for the sample below, since the range is read anew for each
  // one.
  chain.SetRange(0, kSecond);
  PushedFrame frame{std::vector<BYTE>(3000, 0x80), 0, kSecond * 3000 / 22050, {}, {}};
  ASSERT_EQ(chain.src->Push(frame), S_OK);
  ASSERT_EQ(chain.rec->frames.size(), 1u);
  // The output buffer takes its size from the source's allocator.
  EXPECT_EQ(chain.rec->frames[0].bufferSize, 3000);
}
