/*
 * Connects small scripted filters in a real filter graph and checks the rules of pin connection:
 * the order of the steps, the choice of type and allocator, undoing a failure, deferred
 * reconnection and a type change refused while streaming. Each test creates its filters, hands
 * them to the graph, connects pins and then inspects the pins or the shared log of calls. A
 * transform's input has to be connected before its output, so chains are built from the source
 * down. The graph owns the filters, and the raw pointers kept by a test are good only while it
 * does.
 */
#include <gtest/gtest.h>

#include "test_filters.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace dstest;

namespace {

// COM is initialised before the graph is created, and the graph is released before CoUninitialize.
// Leaving that to the smart pointer's destructor would be too late, because it runs after
// TearDown.
class DshowConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(graph_.CoCreateInstance(CLSID_FilterGraph), S_OK);
  }
  void TearDown() override {
    graph_.Release();
    CoUninitialize();
  }
  // Takes over the caller's reference. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void Add(CBaseFilter* f, const char16_t* name) {
    ASSERT_TRUE(SUCCEEDED(graph_->AddFilter(f, name)));
    f->Release();  // the graph holds it
  }
  // The filters are given a pointer to this log, so it is declared before the graph and outlives
  // it.
  Log log_;
  CComPtr<IGraphBuilder> graph_;
};

// Gives the first exact match, or the size of the list when there is none.
size_t IndexOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

TEST_F(DshowConnect, StepsRunInOrderWithTheConnectionInPlace) {
  auto* src = TestSource::Create(&log_, "src");
  auto* t = TestTransform::Create(&log_, "t");
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->ConnectDirect(src->GetPin(0), t->GetPin(0), nullptr), S_OK);
  // Drops the entries of the upstream connection, so the positions found below belong to the
  // second link alone.
  log_.Clear();
  ASSERT_EQ(graph_->ConnectDirect(t->GetPin(1), sink->GetPin(0), nullptr), S_OK);
  auto e = log_.Entries();
  size_t check = IndexOf(e, "sink.CheckMediaType"), recv = IndexOf(e, "sink.CompleteConnect"),
         complete = IndexOf(e, "t.CompleteConnect out"), decide = IndexOf(e, "t.DecideBufferSize connected=1 type=1");
  // Together with the chain of comparisons below, this proves that all four entries exist, since a
  // missing one would have the index e.size().
  ASSERT_LT(decide, e.size());
  EXPECT_LT(check, recv);
  EXPECT_LT(recv, complete);
  EXPECT_LT(complete, decide);  // the filter's CompleteConnect comes before the allocator

  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(sink->GetPin(0)->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_TestA);
  // ConnectionMediaType fills in a copy that the caller has to free.
  FreeMediaType(mt);
}

TEST_F(DshowConnect, NewSegmentIsKeptAndPassedThroughATransform) {
  auto* src = TestSource::Create(&log_, "src");
  auto* t = TestTransform::Create(&log_, "t");
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->ConnectDirect(src->GetPin(0), t->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(graph_->ConnectDirect(t->GetPin(1), sink->GetPin(0), nullptr), S_OK);
  // Only the transform's input is told about the segment, from 2 s to 4 s at double rate, so the
  // values found on the sink must have come through the transform.
  ASSERT_EQ(t->GetPin(0)->NewSegment(20000000, 40000000, 2.0), S_OK);
  for (CBasePin* pin : {t->GetPin(0), sink->GetPin(0)}) {
    EXPECT_EQ(pin->CurrentStartTime(), 20000000);
    EXPECT_EQ(pin->CurrentStopTime(), 40000000);
    EXPECT_DOUBLE_EQ(pin->CurrentRate(), 2.0);
  }
}

TEST_F(DshowConnect, AllocatorGrantingLessFailsTheConnectionAndUndoesIt) {
  auto* src = TestSource::Create(&log_, "src");
  TransformScript ts;
  // The transform wants 3 buffers while the sink caps its allocator at 1 and accepts no other, so
  // the two cannot agree.
  ts.wantBuffers = 3;
  auto* t = TestTransform::Create(&log_, "t", ts);
  SinkScript ss;
  ss.capBuffers = 1;
  ss.onlyOwnAllocator = true;
  auto* sink = TestSink::Create(&log_, "sink", ss);
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->ConnectDirect(src->GetPin(0), t->GetPin(0), nullptr), S_OK);
  log_.Clear();
  HRESULT hr = graph_->ConnectDirect(t->GetPin(1), sink->GetPin(0), nullptr);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(t->GetPin(1)->IsConnected());
  EXPECT_FALSE(sink->GetPin(0)->IsConnected());
  EXPECT_GE(log_.Count("t.BreakConnect out"), 1);
  EXPECT_GE(log_.Count("sink.BreakConnect"), 1);

  // Asking for what the allocator grants connects.
  t->script_.wantBuffers = 1;
  EXPECT_EQ(graph_->ConnectDirect(t->GetPin(1), sink->GetPin(0), nullptr), S_OK);
}

TEST_F(DshowConnect, TheReceivingPinsTypesAreTriedFirst) {
  SourceScript script;
  // The source lists A first, so ending on B shows that the sink's own offer was tried before the
  // source's list.
  script.types = {VideoType(MEDIASUBTYPE_TestA), VideoType(MEDIASUBTYPE_TestB)};
  auto* src = TestSource::Create(&log_, "src", script);
  SinkScript ss;
  ss.subtype = GUID_NULL;
  ss.offered = {VideoType(MEDIASUBTYPE_TestB)};
  auto* sink = TestSink::Create(&log_, "sink", ss);
  Add(src, u"src");
  Add(sink, u"sink");
  ASSERT_EQ(src->GetPin(0)->Connect(sink->GetPin(0), nullptr), S_OK);
  EXPECT_EQ(sink->GetPin(0)->CurrentMediaType().subtype, MEDIASUBTYPE_TestB);
  EXPECT_EQ(src->GetPin(0)->Connect(sink->GetPin(0), nullptr), VFW_E_ALREADY_CONNECTED);
}

TEST_F(DshowConnect, OutputOfAnUnconnectedTransformOffersNoTypes) {
  auto* t = TestTransform::Create(&log_, "t");
  Add(t, u"t");
  CComPtr<IEnumMediaTypes> e;
  ASSERT_EQ(t->GetPin(1)->EnumMediaTypes(&e), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  // Starts at a value other than zero so that the check below proves Next wrote the count.
  ULONG got = 7;
  EXPECT_EQ(e->Next(1, &mt, &got), S_FALSE);
  EXPECT_EQ(got, 0u);
  // Its output cannot connect before its input.
  auto* sink = TestSink::Create(&log_, "sink");
  Add(sink, u"sink");
  EXPECT_TRUE(FAILED(t->GetPin(1)->Connect(sink->GetPin(0), nullptr)));
}

TEST_F(DshowConnect, PinEnumeratorNoticesAChangedPinSet) {
  auto* src = TestSource::Create(&log_, "src");
  Add(src, u"src");
  CComPtr<IEnumPins> e;
  ASSERT_EQ(src->EnumPins(&e), S_OK);
  // Makes the enumerator created above stale. Next refuses to go on until Reset brings it back in
  // step with the filter.
  src->IncrementPinVersion();
  IPin* p = nullptr;
  ULONG got = 0;
  EXPECT_EQ(e->Next(1, &p, &got), VFW_E_ENUM_OUT_OF_SYNC);
  ASSERT_EQ(e->Reset(), S_OK);
  ASSERT_EQ(e->Next(1, &p, &got), S_OK);
  p->Release();

  CComPtr<IPin> found;
  EXPECT_EQ(src->FindPin(u"1", &found), S_OK);
  CComPtr<IPin> none;
  EXPECT_EQ(src->FindPin(u"nope", &none), VFW_E_NOT_FOUND);
}

// The callback asks for reconnections while the output link is still being completed. They have to
// wait until the callback has returned, yet be finished by the time ConnectDirect returns.
TEST_F(DshowConnect, ReconnectionAskedInCompleteConnectRunsBeforeConnectReturns) {
  SourceScript script;
  script.types = {VideoType(MEDIASUBTYPE_TestA), VideoType(MEDIASUBTYPE_TestB)};
  auto* src = TestSource::Create(&log_, "src", script);
  TransformScript ts;
  ts.inputSubtype = GUID_NULL;
  int asked = 0;
  GUID seenInside = GUID_NULL;
  ts.onCompleteConnect = [&](TestTransform* self, PIN_DIRECTION dir, IPin*) {
    // The test on direction comes first, so completions of the input are not counted. The first
    // output completion sees 0 and goes on; the second, caused by the reconnection, raises the
    // count to 2 and returns, which stops the requests from repeating without end.
    if (dir != PINDIR_OUTPUT || asked++) return;
    CMediaType b = VideoType(MEDIASUBTYPE_TestB);
    // The same link asked twice, from both of its ends.
    EXPECT_EQ(self->ReconnectPin(self->m_pInput, &b), S_OK);
    EXPECT_EQ(self->ReconnectPin(self->m_pInput->GetConnected(), &b), S_OK);
    EXPECT_EQ(self->ReconnectPin(self->m_pOutput, &b), S_OK);
    // Records the input's type after all three requests. A reconnection carried out at once would
    // already show B here.
    seenInside = self->m_pInput->CurrentMediaType().subtype;
  };
  auto* t = TestTransform::Create(&log_, "t", ts);
  SinkScript ss;
  ss.subtype = GUID_NULL;
  auto* sink = TestSink::Create(&log_, "sink", ss);
  Add(src, u"src");
  Add(t, u"t");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->ConnectDirect(src->GetPin(0), t->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(t->m_pInput->CurrentMediaType().subtype, MEDIASUBTYPE_TestA);
  ASSERT_EQ(graph_->ConnectDirect(t->GetPin(1), sink->GetPin(0), nullptr), S_OK);
  EXPECT_EQ(seenInside, MEDIASUBTYPE_TestA);  // not yet while the filter was asking
  EXPECT_EQ(asked, 2);  // connecting, and the output's reconnection
  EXPECT_TRUE(t->m_pInput->IsConnected());
  EXPECT_EQ(t->m_pInput->CurrentMediaType().subtype, MEDIASUBTYPE_TestB);
  EXPECT_TRUE(sink->GetPin(0)->IsConnected());
  EXPECT_EQ(sink->GetPin(0)->CurrentMediaType().subtype, MEDIASUBTYPE_TestB);
}

// A sample carrying a type the sink refuses is pushed straight into its input pin. Besides the
// error returned by Receive, the sink must see one more end of stream and the graph must get an
// abort event.
TEST_F(DshowConnect, RefusedTypeChangeEndsTheStream) {
  SourceScript script;
  script.samples = 0;
  auto* src = TestSource::Create(&log_, "src", script);
  auto* sink = TestSink::Create(&log_, "sink");
  Add(src, u"src");
  Add(sink, u"sink");
  ASSERT_EQ(graph_->ConnectDirect(src->GetPin(0), sink->GetPin(0), nullptr), S_OK);
  CComPtr<IMediaControl> control;
  ASSERT_EQ(graph_.QueryInterface(&control), S_OK);
  ASSERT_EQ(control->Pause(), S_OK);
  // Waits up to 500 times 2 ms, about a second, for the source's own end of stream. It has to be
  // counted before the baseline is taken, or it could be mistaken for the one caused by the
  // refusal.
  for (int i = 0; i < 500 && sink->eos() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  int before = sink->eos();

  // A separate allocator supplies the sample, so the test does not depend on the buffers of the
  // running connection.
  CComPtr<IMemAllocator> a;
  ASSERT_EQ(CreateMemoryAllocator(&a), S_OK);
  ALLOCATOR_PROPERTIES want{1, 8, 1, 0}, got{};
  a->SetProperties(&want, &got);
  a->Commit();
  IMediaSample* s = nullptr;
  ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  CMediaType other = VideoType(MEDIASUBTYPE_TestB);
  s->SetMediaType(&other);
  CComPtr<IMemInputPin> input;
  ASSERT_EQ(sink->GetPin(0)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)), S_OK);
  EXPECT_EQ(input->Receive(s), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(sink->eos(), before + 1);
  s->Release();
  a->Decommit();

  CComPtr<IMediaEvent> events;
  ASSERT_EQ(graph_.QueryInterface(&events), S_OK);
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  bool aborted = false;
  // A timeout of 0 makes GetEvent return at once when the queue is empty, so the loop drains what
  // is there, skipping unrelated events, and then ends.
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK)
    if (code == EC_ERRORABORT) aborted = true;
  EXPECT_TRUE(aborted);
  control->Stop();
}

}  // namespace
