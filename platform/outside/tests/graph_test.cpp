// The outside filters in the platform's filter graph: a downstream filter that
// asks the graph to reconnect WavParser's output with the PCM it wants (as
// Sonovert does) gets it, and the stream runs under IMediaControl.
// The wave records come first here and after the framework headers elsewhere:
// either order must compile.
#include <acm/mmreg.h>

#include "harness.h"

#include <com/com.h>
#include <gtest/gtest.h>

using namespace harness;

namespace {

struct ComInit {
  ComInit() { CoInitialize(nullptr); }
  ~ComInit() { CoUninitialize(); }
};

// A sink whose input, once connected, has the graph reconnect it with one
// fixed PCM format unless it already has that one.
class ReconnectingPin : public CapturePin {
 public:
  ReconnectingPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const WAVEFORMATEX& wanted)
      : CapturePin(filter, lock, phr), wanted_(wanted) {}
  HRESULT CompleteConnect(IPin* peer) override {
    HRESULT hr = CapturePin::CompleteConnect(peer);
    if (FAILED(hr)) return hr;
    const WAVEFORMATEX* now = reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat);
    if (now && std::memcmp(now, &wanted_, 16) != 0) {
      ++reconnects;
      CMediaType type = AudioType(&wanted_);
      return m_pFilter->ReconnectPin(this, &type);
    }
    return S_OK;
  }
  int reconnects = 0;

 private:
  WAVEFORMATEX wanted_;
};

class ReconnectingSink : public CBaseFilter {
 public:
  explicit ReconnectingSink(const WAVEFORMATEX& wanted) : CBaseFilter("reconnecting sink", nullptr, &lock_, GUID_NULL) {
    HRESULT hr = S_OK;
    pin_ = std::make_unique<ReconnectingPin>(this, &lock_, &hr, wanted);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_.get() : nullptr; }
  ReconnectingPin* Pin() { return pin_.get(); }

 private:
  CCritSec lock_;
  std::unique_ptr<ReconnectingPin> pin_;
};

TEST(OutsideGraph, WavParserTakesTheFormatADownstreamReconnectAsksFor) {
  ComInit com;
  TempDir dir;
  WAVEFORMATEX in = Pcm(44100, 2, 16), wanted = Pcm(22050, 1, 16);
  auto* source = new PushSource(AudioType(&in), 17640);
  auto* sink = new ReconnectingSink(wanted);
  source->NonDelegatingAddRef();
  sink->NonDelegatingAddRef();
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  IBaseFilter* parser = Create(CLSID_WavParser);
  ASSERT_NE(parser, nullptr);
  ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(parser, u"Wav Parser"), S_OK);
  ASSERT_EQ(graph->AddFilter(sink, u"Sink"), S_OK);
  IPin* pIn = FindPin(parser, PINDIR_INPUT, 0);
  IPin* pOut = FindPin(parser, PINDIR_OUTPUT, 0);
  ASSERT_EQ(graph->Connect(source->Pin(), pIn), S_OK);
  ASSERT_EQ(graph->Connect(pOut, sink->Pin()), S_OK);
  EXPECT_EQ(sink->Pin()->reconnects, 1);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(pOut->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(std::memcmp(mt.pbFormat, &wanted, 16), 0);
  FreeMediaType(mt);

  IMediaControl* control = nullptr;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  std::vector<BYTE> tone = Tone(dir, 44100, 2, 2.0);
  REFERENCE_TIME t = 0;
  for (size_t at = 0; at < tone.size(); at += 17640) {
    LONG n = static_cast<LONG>(std::min<size_t>(17640, tone.size() - at));
    ASSERT_EQ(source->Pin()->Push(&tone[at], n, t, t + n * UNITS / in.nAvgBytesPerSec), S_OK);
    t += n * UNITS / in.nAvgBytesPerSec;
  }
  source->Pin()->DeliverEndOfStream();
  ASSERT_TRUE(SUCCEEDED(control->Stop()));
  size_t total = 0;
  for (auto& s : sink->Pin()->samples) total += s.data.size();
  EXPECT_NEAR(double(total), 2.0 * 22050 * 2, 8);
  EXPECT_EQ(sink->Pin()->eos.load(), 1);

  control->Release();
  pIn->Release();
  pOut->Release();
  parser->Release();
  graph->Release();  // lets go of the filters and their connections
  source->NonDelegatingRelease();
  sink->NonDelegatingRelease();
}

}  // namespace
