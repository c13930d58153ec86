// The three libraries as the conversion graph uses them, created by class
// identifier from their registered shared objects and run in the platform's
// filter graph: scripted source -> Cadencer -> Resizer -> Tintwell -> sink.
#include <filters/interfaces.h>

#include <gtest/gtest.h>

#include "coord_picture.h"
#include "graph_fixture.h"
#include "registration_fixture.h"

using namespace coords;

TEST(VideoChain, RetimesResizesAndPinsTheFormat) {
  // Registration has to come before the filters are created, since CoCreateInstance finds them by
  // class identifier. The object stays in scope for the whole test to keep the libraries
  // registered.
  RegisteredLibraries libs({"libcadencer.so", "libresizer.so", "libtintwell.so"});
  ASSERT_TRUE(libs.ok) << libs.output;
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    // The inner block ends before CoUninitialize, so the interface pointers declared in it are
    // released while COM is still initialised.
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    CComPtr<IBaseFilter> cadencer, resizer, tintwell;
    ASSERT_EQ(cadencer.CoCreateInstance(CLSID_CadencerFilter), S_OK);
    ASSERT_EQ(resizer.CoCreateInstance(CLSID_ResizerFilter), S_OK);
    ASSERT_EQ(tintwell.CoCreateInstance(CLSID_TintwellFilter), S_OK);

    // 30000/1001 frames per second of 5 x 3 RGB24 in, 25 of 7 x 3 out.
    const CMediaType type = MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 333667);
    CScriptedSource* src = CScriptedSource::Create(type, 45);
    CComPtr<IBaseFilter> source = HoldFilter(src);
    CRecordingSink* rec = CRecordingSink::Create();
    CComPtr<IBaseFilter> sink = HoldFilter(rec);

    CComPtr<ICadencerConfig> cadence;
    ASSERT_EQ(cadencer->QueryInterface(IID_ICadencerConfig, reinterpret_cast<void**>(&cadence)), S_OK);
    // The output duration comes first, then the input's: 400000 units of 100 ns is 40 ms, or 25
    // frames per second.
    cadence->SetFrameDurations(400000, 333667);
    CComPtr<IResizerConfig> size;
    ASSERT_EQ(resizer->QueryInterface(IID_IResizerConfig, reinterpret_cast<void**>(&size)), S_OK);
    size->SetSize(7, 3);
    size->SetMode(RESIZE_MODE_STRETCH);
    CComPtr<ITintwellConfig> tint;
    ASSERT_EQ(tintwell->QueryInterface(IID_ITintwellConfig, reinterpret_cast<void**>(&tint)), S_OK);
    tint->SetInputSubtype(1);
    tint->SetOutputSubtype(1);

    ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(cadencer, u"Cadencer"), S_OK);
    ASSERT_EQ(graph->AddFilter(resizer, u"Resizer"), S_OK);
    ASSERT_EQ(graph->AddFilter(tintwell, u"Tintwell"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, u"Sink"), S_OK);
    IBaseFilter* order[] = {source, cadencer, resizer, tintwell, sink};
    // Goes from the source downwards because a filter's output type depends on its connected
    // input. ConnectDirect adds no filters in between, so the chain is exactly the one listed.
    for (int i = 0; i + 1 < 5; ++i)
      ASSERT_EQ(graph->ConnectDirect(PinOf(order[i], u"Out"), PinOf(order[i + 1], u"In"), nullptr), S_OK) << i;

    CMediaType out = rec->ConnectionType();
    ASSERT_EQ(out.formattype, FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(out.pbFormat);
    EXPECT_EQ(out.subtype, MEDIASUBTYPE_RGB24);
    // The duration set on the Cadencer has to survive the two filters behind it, just as the
    // Resizer's size has to survive the Tintwell.
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    EXPECT_EQ(vih->bmiHeader.biWidth, 7);
    EXPECT_EQ(vih->bmiHeader.biHeight, 3);

    CComPtr<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    // Run may return S_FALSE while the change of state is still under way, so any success code
    // will do.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    for (int i = 0; i < 12; ++i)
      ASSERT_EQ(src->Push({MakePicture(5, 3, 3), 333667LL * i, 333667LL * (i + 1), {}, {}}), S_OK) << i;
    ASSERT_TRUE(SUCCEEDED(control->Stop()));

    // 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1: frame 6 dropped (no output time falls inside it).
    ASSERT_EQ(rec->frames.size(), 11u);
    // Frames keep their input start times instead of moving to the output grid. After the drop,
    // recorded frame 6 is input frame 7.
    EXPECT_EQ(rec->frames[1].start, 1 * 333667);
    EXPECT_EQ(rec->frames[6].start, 7 * 333667);
    // Seven columns from five: column x 5 / 7, truncated, gives 0 0 1 2 2 3 4. The three rows map
    // one to one.
    for (const RecordedFrame& f : rec->frames)
      EXPECT_EQ(DecodeAll(f.data, 3, 5), Rows({"0,0 0,0 0,1 0,2 0,2 0,3 0,4", "1,0 1,0 1,1 1,2 1,2 1,3 1,4",
                                               "2,0 2,0 2,1 2,2 2,2 2,3 2,4"}));
  }
  CoUninitialize();
}
