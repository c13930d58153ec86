// Cadencer in a chain of scripted source, filter and recording sink: frames are
// pushed with distinct time stamps, so each recorded copy names its input.
#include <filters/interfaces.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "cadencer_filter.h"
#include "graph_fixture.h"

namespace {

struct Chain {
  CComPtr<IBaseFilter> source, filter, sink;
  CScriptedSource* src = nullptr;
  CRecordingSink* rec = nullptr;
  CComPtr<ICadencerConfig> config;

  Chain(DWORD target, DWORD sourceDuration, const CMediaType& type = MakeVideoType(MEDIASUBTYPE_RGB24, 3, 2, 24, 333667)) {
    HRESULT hr = S_OK;
    filter = HoldFilter(CCadencerFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    filter->QueryInterface(IID_ICadencerConfig, reinterpret_cast<void**>(&config));
    EXPECT_EQ(config->SetFrameDurations(target, sourceDuration), S_OK);
    src = CScriptedSource::Create(type, static_cast<LONG>(type.lSampleSize));
    source = HoldFilter(src);
    rec = CRecordingSink::Create();
    sink = HoldFilter(rec);
  }
  std::vector<IBaseFilter*> All() { return {source, filter, sink}; }
  ~Chain() {
    StopChain(All());
    DisconnectChain(All());
  }

  // Pushes `n` frames stamped 1000 x (first + i) and returns the deliveries of each.
  std::vector<int> Run(int n, int first = 0) {
    const size_t before = rec->frames.size();
    for (int i = 0; i < n; ++i) {
      PushedFrame f{std::vector<BYTE>(18, static_cast<BYTE>(first + i)), 1000LL * (first + i), 1000LL * (first + i) + 999, {}, {}};
      EXPECT_EQ(src->Push(f), S_OK);
    }
    std::vector<int> counts(n, 0);
    for (size_t k = before; k < rec->frames.size(); ++k) {
      const RecordedFrame& r = rec->frames[k];
      const int i = static_cast<int>(r.start / 1000) - first;
      EXPECT_TRUE(i >= 0 && i < n);
      EXPECT_EQ(r.data, std::vector<BYTE>(18, static_cast<BYTE>(first + i)));  // a whole copy of its input
      if (i >= 0 && i < n) ++counts[i];
    }
    return counts;
  }
};

}  // namespace

TEST(Cadencer, DropsAndRepeatsToTheTargetDuration) {
  struct {
    DWORD target, source;
    std::vector<int> expected;
  } cases[] = {
      {1, 2, {2, 2, 2, 2, 2, 2}},
      {2, 1, {1, 0, 1, 0, 1, 0}},
      {400000, 333667, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
      {333333, 400000, {2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2}},
      {400000, 400000, {1, 1, 1, 1, 1}},
      // No rate to convert without both durations: every frame once, and the
      // zero target ends instead of repeating for ever.
      {400000, 0, {1, 1, 1, 1}},
      {0, 400000, {1, 1, 1, 1}},
      {0, 0, {1, 1, 1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " / " + std::to_string(c.source));
    Chain chain(c.target, c.source);
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    EXPECT_EQ(chain.Run(static_cast<int>(c.expected.size())), c.expected);
  }
}

TEST(Cadencer, NtscRateToPal) {
  Chain chain(400000, 333667);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  std::vector<int> counts = chain.Run(300);
  int total = 0;
  for (int n : counts) {
    EXPECT_LE(n, 1);
    total += n;
  }
  // 300 x 333667 / 400000 = 250.25: the output covers it with 251 frames.
  EXPECT_EQ(total, 251);
  EXPECT_EQ(counts[0], 1);
}

TEST(Cadencer, NegativeTimesVanishWithoutMovingTheCounts) {
  Chain chain(2, 1);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  EXPECT_EQ(chain.src->Push({std::vector<BYTE>(18, 9), -5, 10, {}, {}}), S_OK);
  EXPECT_EQ(chain.src->Push({std::vector<BYTE>(18, 9), 0, -1, {}, {}}), S_OK);
  EXPECT_TRUE(chain.rec->frames.empty());
  // Still the first frame's turn: delivered, then the pattern 1, 0, 1.
  EXPECT_EQ(chain.Run(3), (std::vector<int>{1, 0, 1}));
  // A frame without times counts like any other (its turn is a drop here).
  EXPECT_EQ(chain.src->Push({std::vector<BYTE>(18, 1), {}, {}, {}, {}}), S_OK);
  EXPECT_EQ(chain.rec->frames.size(), 2u);
  EXPECT_EQ(chain.Run(1, 4), (std::vector<int>{1}));
}

TEST(Cadencer, EachRunStartsAfresh) {
  Chain chain(2, 1);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  EXPECT_EQ(chain.Run(3), (std::vector<int>{1, 0, 1}));
  ASSERT_EQ(StopChain(chain.All()), S_OK);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  EXPECT_EQ(chain.Run(4, 10), (std::vector<int>{1, 0, 1, 0}));
}

TEST(Cadencer, OutputAnnouncesTheTargetDuration) {
  for (bool vih2 : {false, true}) {
    SCOPED_TRACE(vih2 ? "VIDEOINFOHEADER2 input" : "VIDEOINFOHEADER input");
    CMediaType in = MakeVideoType(MEDIASUBTYPE_RGB24, 3, 2, 24, 333667, vih2);
    Chain chain(400000, 333667, in);
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    CMediaType out = chain.rec->ConnectionType();
    ASSERT_EQ(out.formattype, FORMAT_VideoInfo);
    ASSERT_EQ(out.cbFormat, 88u);
    EXPECT_EQ(out.subtype, MEDIASUBTYPE_RGB24);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(out.pbFormat);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    const RECT zero{0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&vih->rcSource, &zero, sizeof zero));
    EXPECT_EQ(0, std::memcmp(&vih->rcTarget, &zero, sizeof zero));
    EXPECT_EQ(vih->bmiHeader.biWidth, 3);
    EXPECT_EQ(vih->bmiHeader.biHeight, 2);
    EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
    // The VIDEOINFOHEADER2 path clears the resolution and palette fields; the
    // plain copy keeps them.
    EXPECT_EQ(vih->bmiHeader.biXPelsPerMeter, vih2 ? 0 : 2835);
    EXPECT_EQ(vih->dwBitRate, vih2 ? 0u : 1234u);
    EXPECT_EQ(out.lSampleSize, 18u);
  }
}

TEST(Cadencer, RefusesOtherThanRgb) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> f = HoldFilter(CCadencerFilter::CreateInstance(nullptr, &hr));
  CComPtr<IPin> in = PinOf(f, u"In");
  struct {
    const GUID* subtype;
    HRESULT expected;
  } cases[] = {{&MEDIASUBTYPE_RGB32, S_OK},  {&MEDIASUBTYPE_RGB24, S_OK},  {&MEDIASUBTYPE_RGB8, S_OK},
               {&MEDIASUBTYPE_RGB555, S_OK}, {&MEDIASUBTYPE_RGB565, S_OK}, {&MEDIASUBTYPE_ARGB32, S_FALSE},
               {&MEDIASUBTYPE_MPEG1Video, S_FALSE}};
  for (auto& c : cases) {
    CMediaType mt = MakeVideoType(*c.subtype, 2, 2, 24, 1);
    EXPECT_EQ(in->QueryAccept(&mt), c.expected);
  }
}

TEST(Cadencer, NoFrameForATimePastTheSegmentEnd) {
  // Two seconds of 30000/1001 input are 60 frames, the last reaching past
  // 2 s: 50 frames within a 2-second segment, 51 when the segment is open.
  struct {
    REFERENCE_TIME segmentStop;  // -1: no segment announced
    int total;
  } cases[] = {{20000000, 50}, {-1, 51}, {19999999, 50}, {21000000, 51}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.segmentStop);
    Chain chain(400000, 333667);
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    if (c.segmentStop >= 0) {
      CComPtr<IPin> in = PinOf(chain.filter, u"In");
      ASSERT_EQ(in->NewSegment(0, c.segmentStop, 1.0), S_OK);
    }
    int total = 0;
    for (int n : chain.Run(60)) total += n;
    EXPECT_EQ(total, c.total);
  }
}
