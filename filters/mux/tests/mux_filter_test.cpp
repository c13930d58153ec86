/*
 * Runs the whole muxer in a small graph: scripted video and audio sources push samples into
 * CMuxFilter, whose output goes to a sink that keeps the file in memory. During a run the sink
 * places samples at the byte offset given as their start time; on Stop the muxer writes headers
 * and index through the IStream of the sink's pin, so the bytes form a complete file only after
 * Stop. MuxGraph holds the filters and fixes the order of connecting, pausing and stopping. The
 * tests check the result with WalkRiff and ffmpeg, or look at end-of-stream counts, pin lists and
 * error codes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "graph_fixture.h"
#include "memory_stream.h"
#include "mux_filter.h"
#include "riff_walker.h"

namespace {

// A file writer in memory: stores each sample at the offset its start time
// gives and offers IStream on its input pin, like the system's file writer.
class CStreamSink : public CBaseFilter {
 public:
  static CStreamSink* Create() { return new CStreamSink(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pPin : nullptr; }
  ~CStreamSink() override { delete m_pPin; }

  MemoryStream stream;
  bool offerStream = true;
  // Not reset between runs, so tests with several runs compare the running total.
  int endOfStreams = 0;

 private:
  class InPin : public CBaseInputPin {
   public:
    InPin(CStreamSink* f, HRESULT* phr) : CBaseInputPin(nullptr, f, &f->m_lock, phr, u"In"), m_f(f) {}
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
      // The flag is read at each query, so a test can withhold the stream in one run and offer it
      // in the next without reconnecting. When it is off, the base class refuses the interface.
      if (riid == IID_IStream && m_f->offerStream) {
        *ppv = static_cast<IStream*>(&m_f->stream);
        return S_OK;
      }
      return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT CheckMediaType(const CMediaType* pmt) override {
      return pmt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    STDMETHODIMP Receive(IMediaSample* s) override {
      // The base class checks first; a result other than S_OK, such as S_FALSE while flushing,
      // goes straight back and nothing is stored.
      HRESULT hr = CBaseInputPin::Receive(s);
      if (hr != S_OK) return hr;
      REFERENCE_TIME start = 0, stop = 0;
      if (FAILED(s->GetTime(&start, &stop))) return E_FAIL;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      auto& bytes = m_f->stream.bytes;
      // The start time is a byte offset here, not a time. Samples may come in any order, and room
      // skipped for headers is filled with zeros until they are written.
      size_t at = static_cast<size_t>(start), n = static_cast<size_t>(s->GetActualDataLength());
      if (bytes.size() < at + n) bytes.resize(at + n);
      std::memcpy(bytes.data() + at, p, n);
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      ++m_f->endOfStreams;
      return S_OK;
    }

   private:
    CStreamSink* m_f;
  };

  CStreamSink() : CBaseFilter(nullptr, nullptr, &m_lock, GUID_NULL) {
    HRESULT hr = S_OK;
    m_pPin = new InPin(this, &hr);
  }
  CCritSec m_lock;
  InPin* m_pPin;
};

CMediaType PcmType() {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = 44100;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = 4;
  wfx.nAvgBytesPerSec = 176400;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
  return mt;
}

std::vector<CComPtr<IPin>> Pins(IBaseFilter* filter) {
  std::vector<CComPtr<IPin>> pins;
  CComPtr<IEnumPins> e;
  if (FAILED(filter->EnumPins(&e))) return pins;
  IPin* pin = nullptr;
  while (e->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    // Next hands over a counted reference; Attach takes it without adding another.
    held.Attach(pin);
    pins.push_back(held);
  }
  return pins;
}

std::string PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  // QueryPinInfo adds a reference to the filter, which has to be given back.
  if (info.pFilter) info.pFilter->Release();
  std::string name;
  for (const WCHAR* c = info.achName; *c; ++c) name += static_cast<char>(*c);
  return name;
}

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

std::string WriteTemp(const std::vector<BYTE>& bytes) {
  char dir[] = "/tmp/muxtestXXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/out.avi";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

constexpr LONG kWidth = 33, kHeight = 4, kFrameBytes = kWidth * 3 * kHeight;

// Video and audio sources into MUX into the stream sink.
struct MuxGraph {
  CComPtr<IBaseFilter> video, audio, mux, sink;
  // Plain pointers for calls the filter interface lacks, such as Push; the smart pointers above
  // keep the objects alive.
  CScriptedSource* videoSource;
  CScriptedSource* audioSource;
  CStreamSink* sinkFilter;

  MuxGraph() {
    videoSource = CScriptedSource::Create(MakeVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 24, 400000), kFrameBytes);
    audioSource = CScriptedSource::Create(PcmType(), 7056);
    sinkFilter = CStreamSink::Create();
    video = HoldFilter(videoSource);
    audio = HoldFilter(audioSource);
    sink = HoldFilter(sinkFilter);
    HRESULT hr = S_OK;
    mux = HoldFilter(CMuxFilter::CreateInstance(nullptr, &hr));
  }
  ~MuxGraph() {
    // Connected pins hold references to each other, so the links are cut before the smart pointers
    // let the filters go.
    for (IBaseFilter* f : {video.get(), audio.get(), mux.get(), sink.get()})
      for (auto& pin : Pins(f)) pin->Disconnect();
  }
  HRESULT Connect() {
    HRESULT hr = PinOf(video, u"Out")->Connect(Pins(mux)[1], nullptr);
    if (FAILED(hr)) return hr;
    // The pins are listed again because the second input appears only once the first is connected.
    // Video takes index 1 and audio index 2, which makes them streams 0 and 1 in the file.
    hr = PinOf(audio, u"Out")->Connect(Pins(mux)[2], nullptr);
    if (FAILED(hr)) return hr;
    return PinOf(mux, u"Out")->Connect(PinOf(sink, u"In"), nullptr);
  }
  HRESULT Pause() {
    // Downstream first, so that a filter is ready to receive before the one feeding it starts.
    for (IBaseFilter* f : {sink.get(), mux.get(), audio.get(), video.get()}) {
      HRESULT hr = f->Pause();
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  HRESULT Stop() {
    HRESULT result = S_OK;
    // Upstream first, and the muxer before the sink, as it still writes to the sink's stream while
    // stopping. A failure does not end the loop, so the remaining filters are stopped too, and the
    // first error is returned.
    for (IBaseFilter* f : {video.get(), audio.get(), mux.get(), sink.get()}) {
      HRESULT hr = f->Stop();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
  }
  // Five frames and 200 ms of audio, interleaved; returns frames and PCM as fed.
  void Feed(std::vector<std::vector<BYTE>>& frames, std::vector<BYTE>& pcm, int seed) {
    for (int f = 0; f < 5; ++f) {
      PushedFrame frame;
      frame.data.resize(kFrameBytes);
      // The seed lets two runs carry different data, so bytes left over from an earlier run would
      // be noticed.
      for (size_t i = 0; i < frame.data.size(); ++i) frame.data[i] = BYTE(seed + f * 37 + i % 11);
      frame.start = f * 400000LL;
      frame.stop = (f + 1) * 400000LL;
      ASSERT_EQ(videoSource->Push(frame), S_OK);
      frames.push_back(frame.data);
      PushedFrame chunk;
      chunk.data.resize(7056);
      for (size_t i = 0; i < chunk.data.size(); ++i) chunk.data[i] = BYTE(i * 7 + f + seed);
      chunk.start = f * 400000LL;
      chunk.stop = (f + 1) * 400000LL;
      ASSERT_EQ(audioSource->Push(chunk), S_OK);
      pcm.insert(pcm.end(), chunk.data.begin(), chunk.data.end());
    }
  }
};

}  // namespace

TEST(MuxFilter, InputPinsAppearOnConnectionWithGrowingSerials) {
  MuxGraph g;
  auto pins = Pins(g.mux);
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(PinName(pins[0]), "Output");
  EXPECT_EQ(PinName(pins[1]), "Input1");
  ASSERT_EQ(g.Connect(), S_OK);
  pins = Pins(g.mux);
  ASSERT_EQ(pins.size(), 4u);
  EXPECT_EQ(PinName(pins[3]), "Input3");

  CComPtr<IPin> found;
  // The search goes by pin id, not display name: In finds the pin shown as Input1, while the name
  // Input2 finds nothing.
  ASSERT_EQ(g.mux->FindPin(u"In", &found), S_OK);
  EXPECT_EQ(found.get(), pins[1].get());
  CComPtr<IPin> out;
  ASSERT_EQ(g.mux->FindPin(u"Out", &out), S_OK);
  EXPECT_EQ(out.get(), pins[0].get());
  // Starts as a bogus non-null value, to show that a failed search stores null.
  IPin* none = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(g.mux->FindPin(u"Input2", &none), VFW_E_NOT_FOUND);
  EXPECT_EQ(none, nullptr);

  // A released surplus pin goes; the next one takes a new serial.
  pins[2]->Disconnect();
  PinOf(g.audio, u"Out")->Disconnect();
  // Drops the test's own pin references before listing again. What remains is the output, Input1
  // and the spare Input3; Input2 is gone and the spare keeps its number.
  pins.clear();
  found.Release();
  out.Release();
  pins = Pins(g.mux);
  ASSERT_EQ(pins.size(), 3u);
  EXPECT_EQ(PinName(pins[2]), "Input3");
}

TEST(MuxFilter, WritesAviFilesThatIndependentReadersAccept) {
  MuxGraph g;
  ASSERT_EQ(g.Connect(), S_OK);
  for (int run = 0; run < 2; ++run) {
    g.sinkFilter->stream.bytes.clear();
    ASSERT_EQ(g.Pause(), S_OK);
    CComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(g.mux->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    GUID byteFormat = TIME_FORMAT_BYTE;
    seeking->SetTimeFormat(&byteFormat);
    // The sum below is 12 + (12 + 64 + 124 + 102) + 12 = 326: before the first sample the position
    // already lies past the headers, in both runs. The 8-byte chunk headers are counted in, so 64
    // is 8 + 56 and 26 is 8 + 18.
    LONGLONG before = -1;
    seeking->GetCurrentPosition(&before);
    // RIFF header, the header list (avih, two stream lists) and the movi list header.
    EXPECT_EQ(before, 12 + (12 + 64 + (12 + 64 + 48) + (12 + 64 + 26)) + 12);

    std::vector<std::vector<BYTE>> frames;
    std::vector<BYTE> pcm;
    g.Feed(frames, pcm, run * 50);
    CComPtr<IMuxPinProgress> progress;
    // Index 2 is the audio input, so this pin reports audio bytes alone: 5 * 7056 = 35280.
    ASSERT_EQ(Pins(g.mux)[2]->QueryInterface(IID_IMuxPinProgress, reinterpret_cast<void**>(&progress)), S_OK);
    progress->SetTimeFormat(&byteFormat);
    LONGLONG audioBytes = 0;
    progress->GetPosition(&audioBytes);
    EXPECT_EQ(audioBytes, static_cast<LONGLONG>(pcm.size()));

    ASSERT_EQ(g.Stop(), S_OK);

    RiffReport r = WalkRiff(g.sinkFilter->stream.bytes);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_EQ(r.index.size(), 10u);
    EXPECT_EQ(r.index[0].id, "00db");
    EXPECT_EQ(r.index[1].id, "01wb");

    std::string path = WriteTemp(g.sinkFilter->stream.bytes);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
    std::string probe = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate,nb_frames "
                                   "-of compact=p=0 '" + path + "'");
    EXPECT_NE(probe.find("r_frame_rate=25/1|nb_frames=5"), std::string::npos) << probe;
    // Frames come back top-down; the graph's rows are bottom-up.
    std::string video = RunCommand("ffmpeg -v error -i '" + path + "' -map 0:v -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
    // Rebuilds the top-down picture by taking each frame's rows from last to first, at offsets
    // 297, 198, 99 and 0.
    std::string expected;
    for (const auto& f : frames)
      for (int row = kHeight - 1; row >= 0; --row)
        expected.append(reinterpret_cast<const char*>(f.data()) + row * kWidth * 3, kWidth * 3);
    EXPECT_EQ(video, expected);
    std::string audio = RunCommand("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - 2>/dev/null");
    EXPECT_EQ(audio, std::string(pcm.begin(), pcm.end()));
  }
}

TEST(MuxFilter, EndOfStreamWaitsForEveryInput) {
  MuxGraph g;
  ASSERT_EQ(g.Connect(), S_OK);
  ASSERT_EQ(g.Pause(), S_OK);
  EXPECT_EQ(Pins(g.mux)[1]->EndOfStream(), S_OK);
  EXPECT_EQ(g.sinkFilter->endOfStreams, 0);
  // The spare third input is not connected and does not hold the end back.
  EXPECT_EQ(Pins(g.mux)[2]->EndOfStream(), S_OK);
  EXPECT_EQ(g.sinkFilter->endOfStreams, 1);
  ASSERT_EQ(g.Stop(), S_OK);
}

TEST(MuxFilter, StopWithoutAStreamDownstreamFails) {
  MuxGraph g;
  // Connecting, pausing and streaming work without the stream; it is missed only when Stop has to
  // write the headers.
  g.sinkFilter->offerStream = false;
  ASSERT_EQ(g.Connect(), S_OK);
  ASSERT_EQ(g.Pause(), S_OK);
  std::vector<std::vector<BYTE>> frames;
  std::vector<BYTE> pcm;
  g.Feed(frames, pcm, 0);
  EXPECT_TRUE(FAILED(g.Stop()));
  // The next run works again once the writer offers its stream.
  g.sinkFilter->offerStream = true;
  g.sinkFilter->stream.bytes.clear();
  ASSERT_EQ(g.Pause(), S_OK);
  g.Feed(frames, pcm, 0);
  EXPECT_EQ(g.Stop(), S_OK);
  EXPECT_TRUE(WalkRiff(g.sinkFilter->stream.bytes).errors.empty());
}

TEST(MuxFilter, FailedHeaderWritesAreReported) {
  MuxGraph g;
  ASSERT_EQ(g.Connect(), S_OK);
  ASSERT_EQ(g.Pause(), S_OK);
  std::vector<std::vector<BYTE>> frames;
  std::vector<BYTE> pcm;
  g.Feed(frames, pcm, 0);
  // The sink's Receive copies samples without using Write, so this flag hits only what the muxer
  // writes while stopping.
  g.sinkFilter->stream.failWrites = true;
  EXPECT_TRUE(FAILED(g.Stop()));
}

TEST(MuxFilter, ChunkRecordsThatCannotBeKeptAbortTheFile) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    // The inner block releases the COM pointers before CoUninitialize.
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    MuxGraph g;
    // Set before the run starts. The opener itself succeeds; the failure comes when the first
    // block of three records is written out.
    static_cast<CMuxFilter*>(static_cast<IBaseFilter*>(g.mux.get()))
        ->SetChunkSpill(tag_ChunkSpill{3, [] { return std::fopen("/dev/full", "w+"); }});
    ASSERT_EQ(graph->AddFilter(g.mux, u"MUX"), S_OK);  // for its events
    ASSERT_EQ(g.Connect(), S_OK);
    ASSERT_EQ(g.Pause(), S_OK);
    // Blocks of three records: the fourth sample needs a spill, which fails.
    std::vector<HRESULT> pushed;
    for (int i = 0; i < 6; ++i) {
      PushedFrame frame;
      frame.data.assign(kFrameBytes, BYTE(i));
      frame.start = i * 400000LL;
      frame.stop = (i + 1) * 400000LL;
      pushed.push_back(g.videoSource->Push(frame));
    }
    // The error stays: the fifth and sixth samples get the same code as the fourth.
    EXPECT_EQ(pushed, (std::vector<HRESULT>{S_OK, S_OK, S_OK, STG_E_MEDIUMFULL, STG_E_MEDIUMFULL, STG_E_MEDIUMFULL}));
    EXPECT_TRUE(FAILED(g.Stop()));
    CComPtr<IMediaEvent> events;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    bool aborted = false;
    // With a zero timeout GetEvent fails once the queue is empty, which ends the loop. The
    // parameters are freed for each event, wanted or not.
    while (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0))) {
      if (code == EC_ERRORABORT && static_cast<HRESULT>(p1) == STG_E_MEDIUMFULL) aborted = true;
      events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(aborted);
    graph->RemoveFilter(g.mux);
  }
  CoUninitialize();
}

TEST(MuxFilter, AnInputEndedInTheLastRunIsNotEndedInTheNext) {
  MuxGraph g;
  ASSERT_EQ(g.Connect(), S_OK);
  IPin* videoIn = Pins(g.mux)[1];
  IPin* audioIn = Pins(g.mux)[2];
  ASSERT_EQ(g.Pause(), S_OK);
  std::vector<std::vector<BYTE>> frames;
  std::vector<BYTE> pcm;
  g.Feed(frames, pcm, 0);
  videoIn->EndOfStream();
  audioIn->EndOfStream();
  EXPECT_EQ(g.sinkFilter->endOfStreams, 1);
  ASSERT_EQ(g.Stop(), S_OK);

  // The next run's audio ends before its video has sent anything.
  g.sinkFilter->stream.bytes.clear();
  ASSERT_EQ(g.Pause(), S_OK);
  PushedFrame chunk;
  chunk.data.assign(7056, 3);
  chunk.start = 0;
  chunk.stop = 400000;
  ASSERT_EQ(g.audioSource->Push(chunk), S_OK);
  audioIn->EndOfStream();
  // The 1 is left from the first run; an end mark carried over for video would have made it 2.
  EXPECT_EQ(g.sinkFilter->endOfStreams, 1);  // the file is not complete yet
  PushedFrame frame;
  frame.data.assign(kFrameBytes, 5);
  frame.start = 0;
  frame.stop = 400000;
  ASSERT_EQ(g.videoSource->Push(frame), S_OK);
  videoIn->EndOfStream();
  EXPECT_EQ(g.sinkFilter->endOfStreams, 2);
  ASSERT_EQ(g.Stop(), S_OK);
  RiffReport r = WalkRiff(g.sinkFilter->stream.bytes);
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  ASSERT_EQ(r.index.size(), 2u);
  // The index follows arrival order, while stream numbers stay with the pins: audio came first but
  // is still stream 1.
  EXPECT_EQ(r.index[0].id, "01wb");
  EXPECT_EQ(r.index[1].id, "00db");
}

TEST(MuxFilter, PauseWithNoInputSendsEndOfStreamOncePerRun) {
  MuxGraph g;
  ASSERT_EQ(PinOf(g.mux, u"Out")->Connect(PinOf(g.sink, u"In"), nullptr), S_OK);
  // No input is connected, so there is none whose end could be awaited, and Pause itself reports
  // the end.
  EXPECT_EQ(g.mux->Pause(), S_OK);
  EXPECT_EQ(g.sinkFilter->endOfStreams, 1);
  // Running and pausing again within the same run adds nothing; only Stop makes the next Pause
  // report again.
  g.mux->Run(0);
  g.mux->Pause();
  EXPECT_EQ(g.sinkFilter->endOfStreams, 1);
  g.mux->Stop();
  g.mux->Pause();
  EXPECT_EQ(g.sinkFilter->endOfStreams, 2);
  g.mux->Stop();
}

TEST(MuxFilter, InputsStreamingOnTheirOwnThreadsMakeOneWholeFile) {
  MuxGraph g;
  ASSERT_EQ(g.Connect(), S_OK);
  ASSERT_EQ(g.Pause(), S_OK);
  // Both sources push at once, so the muxer has to keep each chunk's record and position together.
  // The order of chunks is not fixed; the test checks only their number, 40 + 40 = 80, and that
  // the file is whole.
  auto push = [](CScriptedSource* source, size_t bytes, int count) {
    for (int i = 0; i < count; ++i) {
      PushedFrame frame;
      frame.data.assign(bytes, BYTE(i));
      frame.start = i * 400000LL;
      frame.stop = (i + 1) * 400000LL;
      EXPECT_EQ(source->Push(frame), S_OK);
    }
  };
  std::thread video(push, g.videoSource, static_cast<size_t>(kFrameBytes), 40);
  std::thread audio(push, g.audioSource, size_t(7056), 40);
  video.join();
  audio.join();
  ASSERT_EQ(g.Stop(), S_OK);
  RiffReport r = WalkRiff(g.sinkFilter->stream.bytes);
  ASSERT_TRUE(r.errors.empty()) << r.errors.front();
  EXPECT_EQ(r.index.size(), 80u);
  std::string path = WriteTemp(g.sinkFilter->stream.bytes);
  EXPECT_EQ(RunCommand("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
}
