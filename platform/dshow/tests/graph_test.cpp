/*
 * Builds real filter graphs out of scripted sources, transforms and sinks, and checks the order of
 * state changes, the events queued and the samples that arrive. The DshowGraph fixture holds the
 * graph, two further interfaces to it and a log the filters write into. A typical test adds
 * filters, connects pins from source to sink, runs the graph, waits for an event or a sink
 * counter, then compares the log or the received samples. Streaming goes on beside the test's own
 * thread, so results are polled or waited for with a time limit.
 */
#include <gtest/gtest.h>

#include "test_filters.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace dstest;

namespace {

// Sleeps 2 ms between looks, so ms / 2 rounds make up the limit: the default 5000 gives 2500
// rounds. Sleeps may overrun, which makes the limit a minimum. The predicate runs on the calling
// thread, so what it shares with streaming threads must be atomic or locked.
template <class F>
bool WaitFor(F pred, int ms = 5000) {
  for (int i = 0; i < ms / 2; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One more look after the last sleep, so a condition that came true during it still counts.
  return pred();
}

// Each test gets a new fixture object, so neither log entries nor queued events carry over from
// one test to the next.
class DshowGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(graph_.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ASSERT_EQ(graph_.QueryInterface(&control_), S_OK);
    ASSERT_EQ(graph_.QueryInterface(&events_), S_OK);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when control_ may still be null.
    // Stopping comes first so that streaming has ended before the references go.
    if (control_) control_->Stop();
    events_.Release();
    control_.Release();
    graph_.Release();
    // The three pointers refer to the same graph, so the count can reach 0 only after all of them
    // are released. A reference leaked by a test shows up here.
    EXPECT_EQ(DShowLiveGraphs(), 0);
    CoUninitialize();
  }
  // Passes the creation reference on to the graph. Afterwards the test's raw pointer stays valid
  // only while the graph holds the filter. Testing SUCCEEDED rather than S_OK also lets a
  // duplicate name through, which is reported by a success code.
  void Add(CBaseFilter* f, const char16_t* name) {
    ASSERT_TRUE(SUCCEEDED(graph_->AddFilter(f, name)));
    f->Release();
  }
  // Every event waiting now, in order.
  std::vector<LONG> Drain(int firstTimeoutMs = 0) {
    std::vector<LONG> codes;
    LONG code;
    LONG_PTR p1, p2;
    int timeout = firstTimeoutMs;
    // Just the first call may block. Once an event has come the timeout drops to 0, so the loop
    // takes what is already queued and ends at the first empty look.
    while (events_->GetEvent(&code, &p1, &p2, timeout) == S_OK) {
      events_->FreeEventParams(code, p1, p2);
      codes.push_back(code);
      timeout = 0;
    }
    return codes;
  }
  // Events ahead of the wanted one are taken off the queue and dropped, so a later Drain no longer
  // sees them. The 5000 ms start again for each event, and running out of time gives false.
  bool WaitForEvent(LONG wanted, LONG_PTR* param1 = nullptr) {
    LONG code;
    LONG_PTR p1, p2;
    while (events_->GetEvent(&code, &p1, &p2, 5000) == S_OK) {
      if (code == wanted) {
        if (param1) *param1 = p1;
        return true;
      }
    }
    return false;
  }

  // Declared before the interface pointers and therefore destroyed after them: the filters were
  // given its address and may still write to it while the graph goes away.
  Log log_;
  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  CComPtr<IMediaEventEx> events_;
};

// Does without Add and keeps its own references, because a is handed to RemoveFilter a second time
// after the graph has let go of it.
TEST_F(DshowGraph, DuplicateNamesAreAcceptedWithASuccessCode) {
  auto* a = TestSink::Create(&log_, "a");
  auto* b = TestSink::Create(&log_, "b");
  EXPECT_EQ(graph_->AddFilter(a, u"Sink"), S_OK);
  EXPECT_EQ(graph_->AddFilter(b, u"Sink"), VFW_S_DUPLICATE_NAME);
  // QueryFilterInfo returns the graph with a reference added, which the Release below gives back.
  // The stored name must differ from the one asked for, so that lookup by name stays unambiguous.
  FILTER_INFO info{};
  ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
  EXPECT_NE(Narrow(info.achName), "Sink");
  EXPECT_EQ(info.pGraph != nullptr, true);
  info.pGraph->Release();

  CComPtr<IBaseFilter> found;
  ASSERT_EQ(graph_->FindFilterByName(u"Sink", &found), S_OK);
  EXPECT_EQ(found.get(), static_cast<IBaseFilter*>(a));
  CComPtr<IBaseFilter> missing;
  EXPECT_EQ(graph_->FindFilterByName(u"Nothing", &missing), VFW_E_NOT_FOUND);

  CComPtr<IEnumFilters> e;
  ASSERT_EQ(graph_->EnumFilters(&e), S_OK);
  IBaseFilter* fs[3] = {};
  ULONG got = 0;
  // Asking for three while the graph holds two gives S_FALSE, and got tells how many slots are
  // filled. Those pointers carry references of their own.
  EXPECT_EQ(e->Next(3, fs, &got), S_FALSE);
  EXPECT_EQ(got, 2u);
  for (ULONG i = 0; i < got; ++i) fs[i]->Release();

  EXPECT_EQ(graph_->RemoveFilter(a), S_OK);
  EXPECT_EQ(graph_->RemoveFilter(a), VFW_E_NOT_FOUND);
  a->Release();
  b->Release();
}

TEST_F(DshowGraph, ConnectWithANullPinFails) {
  auto* sink = TestSink::Create(&log_, "sink");
  Add(sink, u"sink");
  EXPECT_EQ(graph_->Connect(nullptr, sink->GetPin(0)), E_POINTER);
  // An input pin stands in the output position here, yet the expected result is still E_POINTER:
  // the null is reported ahead of the wrong direction.
  EXPECT_EQ(graph_->Connect(sink->GetPin(0), nullptr), E_POINTER);
}

// On start the sink must be ready before the source can push a sample at it; on stop the source
// goes quiet before the filters below it. The graph has to work this order out from the
// connections, as the order of adding does not give it.
TEST_F(DshowGraph, StateChangesReachRenderersFirstAndSourcesFirstOnStop) {
  auto* src = TestSource::Create(&log_, "src");
  auto* t = TestTransform::Create(&log_, "t");
  auto* sink = TestSink::Create(&log_, "sink");
  // Added in an order that is neither upstream nor downstream first.
  Add(t, u"t");
  Add(src, u"src");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), t->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Connect(t->GetPin(1), sink->GetPin(0)), S_OK);
  log_.Clear();
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(log_.With("sink.p").size(), 1u);
  std::vector<std::string> order;
  for (auto& e : log_.Entries())
    if (e.find(".pause") != std::string::npos || e.find(".run") != std::string::npos) order.push_back(e);
  // Run from the stopped state passes through pause: the whole graph pauses, sink to source,
  // before the first filter runs.
  std::vector<std::string> expected = {"sink.pause", "t.pause", "src.pause", "sink.run", "t.run", "src.run"};
  EXPECT_EQ(order, expected);
  // The log entry records whether the receive lock was held during the call. Streaming has to
  // start and stop under it, so that no sample is being processed at that moment.
  EXPECT_EQ(log_.Count("t.StartStreaming receiveLocked=1"), 1);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));

  log_.Clear();
  ASSERT_EQ(control_->Stop(), S_OK);
  std::vector<std::string> stops = log_.With("s");
  std::vector<std::string> stopOrder;
  for (auto& e : log_.Entries())
    if (e.find(".stop") != std::string::npos) stopOrder.push_back(e);
  std::vector<std::string> expectedStops = {"src.stop", "t.stop", "sink.stop"};
  EXPECT_EQ(stopOrder, expectedStops);
  EXPECT_EQ(log_.Count("t.StopStreaming receiveLocked=1"), 1);

  // What the source sent arrived whole, in order, with its times.
  auto got = sink->received();
  // The source's default script sends three samples of 32 bytes. Byte 1 counts from 1, and start
  // times are 400000 units of 100 ns apart: the third sample has i = 2, byte 3 and start 800000,
  // which is 80 ms.
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].data.size(), 32u);
    EXPECT_EQ(got[i].data[1], static_cast<BYTE>(i + 1));
    EXPECT_EQ(got[i].start, static_cast<REFERENCE_TIME>(i) * 400000);
    EXPECT_EQ(got[i].timeResult, S_OK);
  }
  // Starts at -1, which is no valid state, so a call that wrote nothing would be noticed.
  OAFilterState fs = -1;
  EXPECT_EQ(control_->GetState(0, &fs), S_OK);
  EXPECT_EQ(fs, State_Stopped);
}

TEST_F(DshowGraph, CompleteComesOnceAfterEverySinkAndAtOnceWithoutSinks) {
  // Without any sink the graph is complete as soon as it runs.
  auto* lonely = TestSource::Create(&log_, "lonely");
  Add(lonely, u"lonely");
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(Drain(1000), std::vector<LONG>{EC_COMPLETE});
  ASSERT_EQ(control_->Stop(), S_OK);
  // Takes the first source out so that the second half starts with just its own filters. The graph
  // held the last reference, so lonely must not be used after this.
  graph_->RemoveFilter(lonely);

  auto* src1 = TestSource::Create(&log_, "src1");
  auto* sink1 = TestSink::Create(&log_, "sink1");
  auto* src2 = TestSource::Create(&log_, "src2");
  SinkScript quiet;
  // Keeps sink2 from reporting the end by itself, so the test decides when the last report comes.
  quiet.completeOnEos = false;
  auto* sink2 = TestSink::Create(&log_, "sink2", quiet);
  Add(src1, u"src1");
  Add(sink1, u"sink1");
  Add(src2, u"src2");
  Add(sink2, u"sink2");
  ASSERT_EQ(graph_->Connect(src1->GetPin(0), sink1->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Connect(src2->GetPin(0), sink2->GetPin(0)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  // Both streams have to end first. From here on the missing report of sink2 is the one thing that
  // holds completion back.
  ASSERT_TRUE(WaitFor([&] { return sink1->eos() == 1 && sink2->eos() == 1; }));
  // One sink reported, even twice: not complete yet.
  sink1->NotifyEvent(EC_COMPLETE, S_OK, 0);
  // The graph must count sinks, not reports: two reports from sink1 would otherwise add up to the
  // two it waits for. The 100 ms give a wrong event time to appear.
  EXPECT_TRUE(Drain(100).empty());
  sink2->NotifyEvent(EC_COMPLETE, S_OK, 0);
  EXPECT_EQ(Drain(1000), std::vector<LONG>{EC_COMPLETE});
  EXPECT_TRUE(Drain(50).empty());

  // A new run counts afresh.
  ASSERT_EQ(control_->Stop(), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  // The counter runs on across runs, so the second end of stream brings it to 2. Whether sink1 has
  // reported by now does not matter, since the Drain below waits up to a second for the event.
  ASSERT_TRUE(WaitFor([&] { return sink2->eos() == 2; }));
  sink2->NotifyEvent(EC_COMPLETE, S_OK, 0);
  EXPECT_EQ(Drain(1000), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(DshowGraph, RunStopCyclesEachCompleteOnce) {
  // As a conversion runs one graph per clip: run, wait, stop, again.
  SourceScript script;
  script.samples = 8;
  auto* src = TestSource::Create(&log_, "src", script);
  auto* t = TestTransform::Create(&log_, "t");
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), t->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Connect(t->GetPin(1), sink->GetPin(0)), S_OK);
  for (int run = 1; run <= 15; ++run) {
    ASSERT_EQ(control_->Run(), S_OK);
    // Runs 3, 6, 9, 12 and 15 are cut short. A completion may already be queued by then, and Stop
    // has to discard it, or the next run would take it for its own.
    if (run % 3 == 0) {
      // Stopped while it may still be streaming.
      ASSERT_EQ(control_->Stop(), S_OK);
      EXPECT_TRUE(Drain().empty());
      continue;
    }
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE)) << "run " << run;
    // Waits another 20 ms, so that a second completion from the same run would be seen.
    EXPECT_TRUE(Drain(20).empty());
    ASSERT_EQ(control_->Stop(), S_OK);
  }
  // Received samples pile up over the runs. Ten of the fifteen finish with 8 samples each, which
  // makes 80; the five cut short may add some, hence at least and not exactly.
  EXPECT_GE(sink->received().size(), 10u * 8u);
}

DEFINE_GUID(CLSID_TestInPlace, 0x6A1E0004, 0x1111, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);

// Marks every sample it passes on, in the sample itself.
class MarkingFilter : public CTransInPlaceFilter {
 public:
  explicit MarkingFilter(HRESULT* phr) : CTransInPlaceFilter("Marking", nullptr, CLSID_TestInPlace, phr) {}
  // S_FALSE is a success code but still refuses the type, because the base class accepts nothing
  // but S_OK.
  HRESULT CheckInputType(const CMediaType* mt) override { return mt->majortype == MEDIATYPE_Video ? S_OK : S_FALSE; }
  // Overwrites byte 1 in the source's own buffer. Byte 2 also carries the sample number and is
  // left alone, so the test can still tell which sample it got.
  HRESULT Transform(IMediaSample* s) override {
    BYTE* p = nullptr;
    s->GetPointer(&p);
    p[1] = 0x5A;
    // S_FALSE tells the base class to drop the sample and carry on, where a failure code would end
    // the streaming. The count is not reset between runs.
    return ++seen_ == 2 ? S_FALSE : S_OK;  // the second one is dropped
  }
  int seen_ = 0;
};

TEST_F(DshowGraph, InPlaceTransformPassesTheSameSamplesOn) {
  auto* src = TestSource::Create(&log_, "src");
  HRESULT hr = S_OK;
  auto* mark = new MarkingFilter(&hr);
  // A new COM base object starts with no references. This one stands for the creation reference
  // that Add gives up later.
  mark->AddRef();
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(mark, u"mark");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), mark->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Connect(mark->GetPin(1), sink->GetPin(0)), S_OK);
  // An in-place filter cannot change the format, so the sink must end up with the subtype the
  // source offered.
  EXPECT_EQ(sink->GetPin(0)->CurrentMediaType().subtype, MEDIASUBTYPE_TestA);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  auto got = sink->received();
  // Three samples go in and the second is dropped, so numbers 1 and 3 are left, the first of them
  // with its mark in byte 1.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data[1], 0x5A);
  EXPECT_EQ(got[0].data[2], 1);
  EXPECT_EQ(got[1].data[2], 3);
}

TEST_F(DshowGraph, ASourceThatCannotStartFailsTheRunAndStops) {
  SourceScript script;
  script.failThreadCreate = true;
  auto* src = TestSource::Create(&log_, "src", script);
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), sink->GetPin(0)), S_OK);
  std::atomic<bool> done{false};
  // Run and Stop are called on a thread of their own, so that a start that blocks leaves the test
  // able to notice it after the time limit.
  std::thread runner([&] {
    EXPECT_EQ(control_->Run(), E_OUTOFMEMORY);
    EXPECT_EQ(control_->Stop(), S_OK);
    EXPECT_EQ(control_->Run(), E_OUTOFMEMORY);  // the same failure again, not a stale thread
    EXPECT_EQ(control_->Stop(), S_OK);
    done = true;
  });
  bool finished = WaitFor([&] { return done.load(); });
  runner.join();  // hangs here if the thread's end went unnoticed
  EXPECT_TRUE(finished);
  OAFilterState fs = -1;
  control_->GetState(0, &fs);
  EXPECT_EQ(fs, State_Stopped);
}

// The transform has nowhere to deliver to, and its unconnected output must not be taken for a
// streaming error. Without a sink to wait for, the graph still completes once.
TEST_F(DshowGraph, ABranchEndingNowhereIsNoFailure) {
  auto* src = TestSource::Create(&log_, "src");
  auto* t = TestTransform::Create(&log_, "t");
  Add(src, u"src");
  Add(t, u"t");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), t->GetPin(0)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return !log_.With("src.play").empty(); }));
  // Gives the source time to push its samples into the open end, so that an abort caused by them
  // would be in the queue before it is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto codes = Drain(100);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_ERRORABORT), 0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_COMPLETE), 1);
}

TEST_F(DshowGraph, StreamingFailureAbortsAndStillEndsTheStream) {
  SourceScript script;
  script.samples = 5;
  // Counted from 0: samples 0 and 1 go out and the third attempt fails, so the sink ends up with
  // two of the five.
  script.failAt = 2;
  auto* src = TestSource::Create(&log_, "src", script);
  auto* t = TestTransform::Create(&log_, "t");
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), t->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Connect(t->GetPin(1), sink->GetPin(0)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  LONG_PTR hr = 0;
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, &hr));
  // The event's first parameter carries the failure code in a pointer-sized integer. Casting back
  // to HRESULT makes the comparison independent of how the upper half was filled.
  EXPECT_EQ(static_cast<HRESULT>(hr), E_FAIL);
  // The end of stream has to follow even after the failure, or the sink would wait for data that
  // no longer comes.
  ASSERT_TRUE(WaitFor([&] { return sink->eos() == 1; }));
  EXPECT_EQ(sink->received().size(), 2u);
}

TEST_F(DshowGraph, EmptyQueueAbortsAndStopForgetsTheRun) {
  LONG code;
  LONG_PTR p1, p2;
  // With a timeout of 0 an empty queue answers E_ABORT at once instead of blocking.
  EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  OAEVENT handle = 0;
  ASSERT_EQ(events_->GetEventHandle(&handle), S_OK);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  SourceScript script;
  // Fails before the first sample, so the run leaves events behind without delivering any data.
  script.failAt = 0;
  auto* src = TestSource::Create(&log_, "src", script);
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), sink->GetPin(0)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return sink->eos() == 1; }));
  // The sink's end of stream can come slightly ahead of the event, so the queue gets a moment to
  // fill. The handle is then signalled because something waits in it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_EQ(control_->Stop(), S_OK);
  // Stop must both empty the queue and reset the handle. A handle left signalled would wake a
  // waiter that then finds nothing to fetch.
  EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Guards g_posts, since the graph may post from a streaming thread while the test reads the list.
std::mutex g_postMutex;
std::vector<std::pair<UINT, LPARAM>> g_posts;
BOOL RecordPost(HWND, UINT msg, WPARAM, LPARAM lParam) {
  std::lock_guard<std::mutex> l(g_postMutex);
  g_posts.emplace_back(msg, lParam);
  return TRUE;
}

TEST_F(DshowGraph, NotifyWindowGetsAMessagePerEvent) {
  // The hook takes the place of the real posting function, so the window handle passed below is
  // merely handed along and needs no window behind it.
  DShowSetPostMessageHook(&RecordPost);
  {
    std::lock_guard<std::mutex> l(g_postMutex);
    g_posts.clear();
  }
  auto* src = TestSource::Create(&log_, "src");
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), sink->GetPin(0)), S_OK);
  ASSERT_EQ(events_->SetNotifyWindow(static_cast<OAHWND>(0x1234), 0x8001, 77), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  {
    std::lock_guard<std::mutex> l(g_postMutex);
    ASSERT_FALSE(g_posts.empty());
    EXPECT_EQ(g_posts.back().first, 0x8001u);
    // The instance value given to SetNotifyWindow comes back as lParam, which lets a receiver tell
    // several graphs apart.
    EXPECT_EQ(g_posts.back().second, 77);
  }
  // Detaches the window before the hook goes, so that events from the stop in TearDown are not
  // posted through the restored function.
  events_->SetNotifyWindow(0, 0, 0);
  DShowSetPostMessageHook(nullptr);
}

// Without a clock a sink renders as fast as samples arrive. The graph therefore hands one out only
// if a renderer's flags ask for it.
TEST_F(DshowGraph, AClockOnlyWhenARendererAsksForIt) {
  auto* src = TestSource::Create(&log_, "src");
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), sink->GetPin(0)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(sink->clock(), nullptr);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  ASSERT_EQ(control_->Stop(), S_OK);

  // Changed while the graph is stopped. The next Run has to read the flags again instead of
  // relying on what it found the first time.
  sink->script_.miscFlags = AM_FILTER_MISC_FLAGS_IS_RENDERER | AM_FILTER_MISC_FLAGS_WANTS_CLOCK;
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_NE(sink->clock(), nullptr);
  REFERENCE_TIME a = 0, b = 0;
  sink->clock()->GetTime(&a);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sink->clock()->GetTime(&b);
  EXPECT_GT(b, a);
}

// Stopping the source first would deadlock here: it waits for its streaming thread, which is held
// inside the sink until the sink itself stops.
TEST_F(DshowGraph, StopReleasesARendererHoldingAStreamingThread) {
  SourceScript script;
  script.samples = 50;
  auto* src = TestSource::Create(&log_, "src", script);
  auto* t = TestTransform::Create(&log_, "t");
  SinkScript ss;
  ss.miscFlags = AM_FILTER_MISC_FLAGS_IS_RENDERER | AM_FILTER_MISC_FLAGS_WANTS_CLOCK;
  ss.holdWhilePaused = true;
  auto* sink = TestSink::Create(&log_, "sink", ss);
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), t->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Connect(t->GetPin(1), sink->GetPin(0)), S_OK);
  ASSERT_EQ(control_->Pause(), S_OK);
  // Makes sure the streaming thread really is stuck in the sink before Stop is called; otherwise
  // the test could pass without meeting the case.
  ASSERT_TRUE(WaitFor([&] { return sink->holding_.load(); }));
  log_.Clear();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    control_->Stop();
    stopped = true;
  });
  bool finished = WaitFor([&] { return stopped.load(); });
  if (!finished) sink->m_State = State_Stopped;  // let the test end either way
  stopper.join();
  EXPECT_TRUE(finished);
  std::vector<std::string> stopOrder;
  for (auto& e : log_.Entries())
    if (e.find(".stop") != std::string::npos) stopOrder.push_back(e);
  // The renderer that wants a clock goes first and lets the thread go; the others then follow from
  // source downwards.
  EXPECT_EQ(stopOrder, (std::vector<std::string>{"sink.stop", "src.stop", "t.stop"}));
}

TEST_F(DshowGraph, SeekingOnTheGraphReachesTheSourceThroughATransform) {
  auto* src = TestSource::Create(&log_, "src");
  auto* t = TestTransform::Create(&log_, "t");
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), t->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Connect(t->GetPin(1), sink->GetPin(0)), S_OK);
  CComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(graph_.QueryInterface(&seeking), S_OK);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  // Three samples of 400000 units each, so 1200000.
  EXPECT_EQ(duration, 3 * 400000);
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  // S_FALSE means not supported although it is a success code, so a SUCCEEDED test would give the
  // wrong answer.
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
  // A format the source cannot take is refused and the graph keeps its own.
  EXPECT_TRUE(FAILED(seeking->SetTimeFormat(&TIME_FORMAT_FRAME)));
  GUID format = GUID_NULL;
  ASSERT_EQ(seeking->GetTimeFormat(&format), S_OK);
  EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
  LONGLONG cur = 1000, stop = 5000;
  ASSERT_EQ(seeking->SetPositions(&cur, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
  // The log entry comes from the source itself, which shows that the graph passed the seek through
  // the transform and did not merely store the positions.
  EXPECT_EQ(log_.Count("src.seek 1000 5000"), 1);
  LONGLONG c = 0, s = 0;
  ASSERT_EQ(seeking->GetPositions(&c, &s), S_OK);
  EXPECT_EQ(c, 1000);
  EXPECT_EQ(s, 5000);

  // The transform's own output pin passes seeking upstream as well.
  CComPtr<IMediaPosition> position;
  ASSERT_EQ(t->GetPin(1)->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
  REFTIME seconds = 0;
  ASSERT_EQ(position->get_Duration(&seconds), S_OK);
  // The same duration in seconds: 1200000 units of 100 ns divided by 10000000 give 0.12.
  EXPECT_DOUBLE_EQ(seconds, 0.12);
}

// The graph hands out both video interfaces even without a video renderer. The calls on them fail
// instead, so callers must check those results and not just the query.
TEST_F(DshowGraph, VideoWindowWithoutARendererSaysSo) {
  CComPtr<IVideoWindow> window;
  ASSERT_EQ(graph_.QueryInterface(&window), S_OK);
  EXPECT_EQ(window->put_Visible(OAFALSE), E_NOINTERFACE);
  CComPtr<IBasicVideo> basic;
  ASSERT_EQ(graph_.QueryInterface(&basic), S_OK);
  LONG w = 0, h = 0;
  EXPECT_EQ(basic->GetVideoSize(&w, &h), E_NOINTERFACE);
}

TEST_F(DshowGraph, TransformSkippingSamplesReportsQualityOnce) {
  TransformScript ts;
  // Makes the transform skip each of the three samples. One quality event has to stand for the
  // lot, and the end of stream must still get through so that the graph completes.
  ts.transformResult = S_FALSE;
  auto* src = TestSource::Create(&log_, "src");
  auto* t = TestTransform::Create(&log_, "t", ts);
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), t->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Connect(t->GetPin(1), sink->GetPin(0)), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_TRUE(WaitFor([&] { return sink->eos() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto codes = Drain(200);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_QUALITY_CHANGE), 1);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_COMPLETE), 1);
  EXPECT_TRUE(sink->received().empty());
}

TEST_F(DshowGraph, TransformWithoutInputEndsItsOutputOncePerRun) {
  auto* src = TestSource::Create(&log_, "src");
  auto* t = TestTransform::Create(&log_, "t");
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->Connect(src->GetPin(0), t->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Connect(t->GetPin(1), sink->GetPin(0)), S_OK);
  // Disconnect frees just the pin it is given, so both ends of the link need a call. The
  // transform's output stays connected to the sink.
  ASSERT_EQ(graph_->Disconnect(t->GetPin(0)), S_OK);
  ASSERT_EQ(graph_->Disconnect(src->GetPin(0)), S_OK);
  ASSERT_EQ(control_->Pause(), S_OK);
  // No input will bring an end of stream, so the transform sends one itself while pausing. It has
  // arrived when Pause returns, hence no waiting; the Run after it must not send a second.
  EXPECT_EQ(sink->eos(), 1);
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(sink->eos(), 1);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
}

}  // namespace
