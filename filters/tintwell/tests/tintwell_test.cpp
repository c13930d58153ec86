// Tintwell in a chain of scripted source, filter and recording sink.
#include <filters/interfaces.h>

#include <gtest/gtest.h>

#include <cstring>

#include "graph_fixture.h"
#include "tintwell_filter.h"

namespace {

// Builds the three filters but does not connect them, so a test can set subtypes first and then
// call ConnectChain and PauseChain. The smart pointers hold the references; src and rec are plain
// pointers to the same objects as source and sink and must not outlive them.
struct Chain {
  CComPtr<IBaseFilter> source, filter, sink;
  CScriptedSource* src = nullptr;
  CRecordingSink* rec = nullptr;
  CComPtr<ITintwellConfig> config;

  // A sourceBuffer of 0 means one sample of the type. A test that pushes a frame longer than the
  // type's sample size has to pass a larger value.
  explicit Chain(const CMediaType& type, LONG sourceBuffer = 0) {
    HRESULT hr = S_OK;
    filter = HoldFilter(CTintwellFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    filter->QueryInterface(IID_ITintwellConfig, reinterpret_cast<void**>(&config));
    src = CScriptedSource::Create(type, sourceBuffer ? sourceBuffer : static_cast<LONG>(type.lSampleSize));
    source = HoldFilter(src);
    rec = CRecordingSink::Create();
    sink = HoldFilter(rec);
  }
  std::vector<IBaseFilter*> All() { return {source, filter, sink}; }
  // The body runs before the members are released, so all three filters still exist while the
  // chain is stopped and then disconnected.
  ~Chain() {
    StopChain(All());
    DisconnectChain(All());
  }
};

// Bytes step by 7 and wrap at 256: seed 1 gives 1, 8, 15 and so on. Different seeds give different
// frames, so a swapped or repeated frame fails the comparison.
std::vector<BYTE> Pattern(size_t n, BYTE seed) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(seed + i * 7);
  return v;
}

}  // namespace

TEST(Tintwell, InputAcceptsOnlyTheConfiguredSubtype) {
  const GUID* subtypes[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555,
                            &MEDIASUBTYPE_RGB8};
  // Runs parallel to subtypes; the position in both arrays is also the index given to
  // SetInputSubtype and SetOutputSubtype.
  const WORD bits[] = {32, 24, 16, 16, 8};
  for (int index = 0; index < 5; ++index) {
    Chain c(MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000));
    CComPtr<IPin> in = PinOf(c.filter, u"In");
    // Only the output is set here. The loop below shows that this does not open the input, which
    // refuses all five subtypes until SetInputSubtype is called.
    EXPECT_EQ(c.config->SetOutputSubtype(index), S_OK);
    for (int other = 0; other < 5; ++other) {
      CMediaType mt = MakeVideoType(*subtypes[other], 5, 3, bits[other], 400000);
      EXPECT_EQ(in->QueryAccept(&mt), S_FALSE) << "before SetInputSubtype, index " << other;
    }
    EXPECT_EQ(c.config->SetInputSubtype(index), S_OK);
    for (int other = 0; other < 5; ++other) {
      CMediaType mt = MakeVideoType(*subtypes[other], 5, 3, bits[other], 400000);
      EXPECT_EQ(in->QueryAccept(&mt), other == index ? S_OK : S_FALSE) << index << " vs " << other;
    }
    // Out of the table: the setting stays and the call still succeeds.
    EXPECT_EQ(c.config->SetInputSubtype(7), S_OK);
    EXPECT_EQ(c.config->SetInputSubtype(-1), S_OK);
    // The subtype chosen before the two out-of-range calls must still be the accepted one.
    CMediaType mt = MakeVideoType(*subtypes[index], 5, 3, bits[index], 400000);
    EXPECT_EQ(in->QueryAccept(&mt), S_OK);
  }
}

TEST(Tintwell, PinsAreInAndOutAndOfferNothingUnconnected) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> f = HoldFilter(CTintwellFilter::CreateInstance(nullptr, &hr));
  CComPtr<IPin> in = PinOf(f, u"In"), out = PinOf(f, u"Out");
  ASSERT_TRUE(in && out);
  for (auto [pin, name] : {std::pair{in.get(), u"In"}, std::pair{out.get(), u"Out"}}) {
    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(id), name);
    // QueryId hands over a string allocated with the COM task allocator, and the caller frees it.
    CoTaskMemFree(id);
  }
  ULONG n = 0;
  EXPECT_EQ(in->QueryInternalConnections(nullptr, &n), E_NOTIMPL);
  EXPECT_EQ(out->QueryInternalConnections(nullptr, &n), E_NOTIMPL);
  CComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* pmt = nullptr;
  // Starts at a value other than 0, so the check below proves that Next wrote the count even
  // though it returned nothing.
  ULONG fetched = 7;
  EXPECT_NE(types->Next(1, &pmt, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
}

TEST(Tintwell, PassesFramesAndOffersVideoInfoWithoutRectangles) {
  for (bool vih2 : {false, true}) {
    SCOPED_TRACE(vih2 ? "VIDEOINFOHEADER2 input" : "VIDEOINFOHEADER input");
    CMediaType type = MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 333667, vih2);
    Chain c(type);
    c.config->SetInputSubtype(1);
    c.config->SetOutputSubtype(1);
    ASSERT_EQ(ConnectChain(c.All()), S_OK);

    CMediaType out = c.rec->ConnectionType();
    EXPECT_EQ(out.majortype, MEDIATYPE_Video);
    EXPECT_EQ(out.subtype, MEDIASUBTYPE_RGB24);
    ASSERT_EQ(out.formattype, FORMAT_VideoInfo);
    // 88 bytes is a bare VIDEOINFOHEADER: two rectangles of 16, two DWORDs, an 8-byte frame time
    // and a 40-byte BITMAPINFOHEADER. A VIDEOINFOHEADER2 input must therefore be converted, not
    // copied.
    ASSERT_EQ(out.cbFormat, 88u);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(out.pbFormat);
    const RECT zero{0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&vih->rcSource, &zero, sizeof zero));
    EXPECT_EQ(0, std::memcmp(&vih->rcTarget, &zero, sizeof zero));
    EXPECT_EQ(vih->AvgTimePerFrame, 333667);
    const BITMAPINFOHEADER* inBmi = vih2 ? &reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader
                                         : &reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    EXPECT_EQ(0, std::memcmp(&vih->bmiHeader, inBmi, sizeof(BITMAPINFOHEADER)));
    // The expected bit rate depends on the input's format block: 1234 is kept from
    // VIDEOINFOHEADER, while VIDEOINFOHEADER2 input gives 0.
    EXPECT_EQ(vih->dwBitRate, vih2 ? 0u : 1234u);
    // 5 pixels * 3 bytes * 3 rows = 45. Rows are not padded to 4 bytes here, which would give 48.
    EXPECT_EQ(out.lSampleSize, 45u);

    ASSERT_EQ(PauseChain(c.All()), S_OK);
    PushedFrame a{Pattern(45, 1), 0, 333667, 10, 11};
    // Has stream times but no media times, unlike the first frame, to show that the filter does
    // not carry over the earlier frame's media times.
    PushedFrame b{Pattern(45, 2), 333667, 667334, {}, {}};
    ASSERT_EQ(c.src->Push(a), S_OK);
    ASSERT_EQ(c.src->Push(b), S_OK);
    // Read straight after Push without waiting, so the test relies on the frame reaching the sink
    // before Push returns.
    ASSERT_EQ(c.rec->frames.size(), 2u);
    EXPECT_EQ(c.rec->frames[0].data, a.data);
    EXPECT_EQ(c.rec->frames[1].data, b.data);
    EXPECT_EQ(c.rec->frames[0].bufferSize, 45);  // one buffer of the type's sample size
    EXPECT_EQ(c.rec->frames[0].timeResult, S_OK);
    EXPECT_EQ(c.rec->frames[0].start, 0);
    EXPECT_EQ(c.rec->frames[0].stop, 333667);
    EXPECT_EQ(c.rec->frames[0].mediaTimeResult, S_OK);
    EXPECT_EQ(c.rec->frames[0].mediaStart, 10);
    EXPECT_EQ(c.rec->frames[1].start, 333667);
    EXPECT_NE(c.rec->frames[1].mediaTimeResult, S_OK);
  }
}

TEST(Tintwell, RefusesAFrameOfAnotherSize) {
  CMediaType type = MakeVideoType(MEDIASUBTYPE_RGB32, 3, 2, 32, 400000);
  // A frame of this type is 3 * 2 * 4 = 24 bytes. The 64-byte source buffer leaves room for the
  // 25-byte frame, so the refusal comes from the size check and not from a lack of space.
  Chain c(type, 64);
  c.config->SetInputSubtype(0);
  ASSERT_EQ(ConnectChain(c.All()), S_OK);
  ASSERT_EQ(PauseChain(c.All()), S_OK);
  EXPECT_EQ(c.src->Push({Pattern(23, 3), 0, 1, {}, {}}), E_FAIL);  // one byte short
  EXPECT_EQ(c.src->Push({Pattern(25, 3), 0, 1, {}, {}}), E_FAIL);  // one byte long
  EXPECT_TRUE(c.rec->frames.empty());
  // A refusal does not stick: after two failures a frame of the right size still passes.
  EXPECT_EQ(c.src->Push({Pattern(24, 3), 0, 1, {}, {}}), S_OK);
  EXPECT_EQ(c.rec->frames.size(), 1u);
}

TEST(Tintwell, InputJudgesATypeAloneWhileTheOutputIsConnected) {
  Chain c(MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000));
  c.config->SetInputSubtype(1);
  ASSERT_EQ(ConnectChain(c.All()), S_OK);
  // Differs from the connected 5 x 3 type in size and frame time but keeps the subtype, which is
  // enough for acceptance.
  CMediaType other = MakeVideoType(MEDIASUBTYPE_RGB24, 640, 480, 24, 1);
  EXPECT_EQ(PinOf(c.filter, u"In")->QueryAccept(&other), S_OK);
}

namespace {

// An outer object that only counts what reaches it.
struct CountingOuter : public IUnknown {
  // These are call counts, not a lifetime: Release counts up as well and never deletes, so the
  // object can live on the test's stack.
  int addRefs = 0, releases = 0, queries = 0;
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    ++queries;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++addRefs; }
  STDMETHODIMP_(ULONG) Release() override { return ++releases; }
};

}  // namespace

TEST(Tintwell, ConfigInterfaceDelegatesToTheOuterObject) {
  CountingOuter outer;
  HRESULT hr = S_OK;
  CUnknown* inner = CTintwellFilter::CreateInstance(&outer, &hr);
  ASSERT_EQ(hr, S_OK);
  // Takes a reference on the inner object itself. A plain AddRef would go to the outer object and
  // leave the inner one without an owner.
  inner->NonDelegatingAddRef();
  ITintwellConfig* config = nullptr;
  ASSERT_EQ(inner->NonDelegatingQueryInterface(IID_ITintwellConfig, reinterpret_cast<void**>(&config)), S_OK);
  // The query above may already have counted on the outer object, so the check compares with this
  // value instead of 0.
  const int before = outer.addRefs;
  config->AddRef();
  config->Release();
  void* other = nullptr;
  config->QueryInterface(IID_IBaseFilter, &other);
  EXPECT_EQ(outer.addRefs, before + 1);
  EXPECT_GE(outer.releases, 1);
  // Exactly one, because the first query used the non-delegating entry and only the call through
  // config reached the outer object.
  EXPECT_EQ(outer.queries, 1);
  // Gives back the reference taken above; the outer object does not own the inner one here.
  inner->NonDelegatingRelease();
}
