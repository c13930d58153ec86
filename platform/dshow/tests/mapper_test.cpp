/*
 * Tests how filters are registered and found, and then how the graph uses that to join pins that
 * do not fit. The DshowMapper fixture sets up a temporary registry directory, where the first
 * tests register filters and devices and compare the friendly names an enumeration yields. The
 * later tests register converter classes inside the process, backed by a factory template, and let
 * Connect pick one to put between a source and a sink of different subtypes. The directory must be
 * set before COM and the mapper start.
 */
#include <gtest/gtest.h>

#include "test_filters.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

using namespace dstest;

namespace {

DEFINE_GUID(CLSID_MapA, 0x6A1E1001, 0x2222, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(CLSID_MapB, 0x6A1E1002, 0x2222, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(CLSID_MapWild, 0x6A1E1003, 0x2222, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(CLSID_MapLow, 0x6A1E1004, 0x2222, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
DEFINE_GUID(CLSID_TestCategory, 0x6A1E1005, 0x2222, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05);
DEFINE_GUID(CLSID_EmptyCategory, 0x6A1E1006, 0x2222, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06);
SELVANE_FOURCC_GUID(MEDIASUBTYPE_TestC, MAKEFOURCC('T', 's', 't', 'C'));
SELVANE_FOURCC_GUID(MEDIASUBTYPE_TestD, MAKEFOURCC('T', 's', 't', 'D'));
SELVANE_FOURCC_GUID(MEDIASUBTYPE_TestE, MAKEFOURCC('T', 's', 't', 'E'));

class DshowMapper : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/dshow_mapper_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    setenv("SELVANE_REGISTRY_DIR", dir_.c_str(), 1);
    CoInitialize(nullptr);
    ASSERT_EQ(mapper_.CoCreateInstance(CLSID_FilterMapper2), S_OK);
  }
  void TearDown() override {
    // The mapper must be released while COM is still initialized, and the directory goes last,
    // when neither needs it.
    mapper_.Release();
    CoUninitialize();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Describes a filter with one input and one output pin, each with a single type. Version 2
  // selects the rgPins2 form of the structure. The descriptions live on the stack and are valid
  // just for the duration of the call.
  HRESULT Register(REFCLSID clsid, const char16_t* name, DWORD merit, const GUID& inMajor, const GUID& inSub,
                   const GUID& outMajor, const GUID& outSub) {
    REGPINTYPES inType{&inMajor, &inSub}, outType{&outMajor, &outSub};
    REGFILTERPINS2 pins[2] = {};
    pins[0].nMediaTypes = 1;
    pins[0].lpMediaType = &inType;
    // The output flag is what tells the pins apart; pins[0] has no flags and so counts as an
    // input.
    pins[1].dwFlags = REG_PINFLAG_B_OUTPUT;
    pins[1].nMediaTypes = 1;
    pins[1].lpMediaType = &outType;
    REGFILTER2 rf2{};
    rf2.dwVersion = 2;
    rf2.dwMerit = merit;
    rf2.cPins2 = 2;
    rf2.rgPins2 = pins;
    return mapper_->RegisterFilter(clsid, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
  }

  // Friendly names of what matches, in order.
  std::vector<std::string> Match(BOOL exact, DWORD merit, const GUID& major, const GUID& sub) {
    // Types are passed as pairs of major type and subtype, so the count of 1 in the call covers
    // both array elements.
    GUID in[2] = {major, sub};
    CComPtr<IEnumMoniker> e;
    EXPECT_EQ(mapper_->EnumMatchingFilters(&e, 0, exact, merit, TRUE, 1, in, nullptr, nullptr, FALSE, TRUE, 0, nullptr,
                                           nullptr, nullptr),
              S_OK);
    std::vector<std::string> names;
    // The expectation above records a failure but does not stop, so a null enumerator has to be
    // caught here.
    if (!e) return names;
    IMoniker* m = nullptr;
    ULONG got = 0;
    while (e->Next(1, &m, &got) == S_OK && got == 1) {
      CComPtr<IPropertyBag> bag;
      m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
      VARIANT v;
      VariantInit(&v);
      // Asks the property bag for a string. VariantClear later frees it, so the name is copied
      // into names first.
      v.vt = VT_BSTR;
      if (bag && SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr))) names.push_back(BstrToUtf8(v.bstrVal));
      VariantClear(&v);
      m->Release();
    }
    return names;
  }

  std::string dir_;
  CComPtr<IFilterMapper2> mapper_;
};

// The four entries differ in merit, from preferred down to do-not-use, and one has a wildcard
// subtype, so each query below shows which rule let an entry in or kept it out.
TEST_F(DshowMapper, MatchingFollowsExactMeritAndWildcardRules) {
  ASSERT_EQ(Register(CLSID_MapA, u"Map A", MERIT_NORMAL, MEDIATYPE_Video, MEDIASUBTYPE_TestC, MEDIATYPE_Video,
                     MEDIASUBTYPE_RGB24),
            S_OK);
  ASSERT_EQ(Register(CLSID_MapB, u"Map B", MERIT_PREFERRED, MEDIATYPE_Video, MEDIASUBTYPE_TestC, MEDIATYPE_Video,
                     MEDIASUBTYPE_RGB24),
            S_OK);
  ASSERT_EQ(Register(CLSID_MapWild, u"Map Wild", MERIT_UNLIKELY, MEDIATYPE_Video, GUID_NULL, MEDIATYPE_Video,
                     MEDIASUBTYPE_RGB24),
            S_OK);
  ASSERT_EQ(Register(CLSID_MapLow, u"Map Low", MERIT_DO_NOT_USE, MEDIATYPE_Video, MEDIASUBTYPE_TestC, MEDIATYPE_Video,
                     MEDIASUBTYPE_RGB24),
            S_OK);

  // The merit is an inclusive lower limit. MERIT_DO_NOT_USE + 1 just shuts out Map Low, while
  // MERIT_DO_NOT_USE itself lets it in. With MERIT_NORMAL and a non-exact query, Map A still
  // qualifies at the limit and Map Wild falls below it.
  struct Case {
    BOOL exact;
    DWORD merit;
    GUID sub;
    std::vector<std::string> expected;
  } cases[] = {
      // Best merit first; GUID_NULL registered matches only a non-exact query.
      {TRUE, MERIT_DO_NOT_USE + 1, MEDIASUBTYPE_TestC, {"Map B", "Map A"}},
      {FALSE, MERIT_DO_NOT_USE + 1, MEDIASUBTYPE_TestC, {"Map B", "Map A", "Map Wild"}},
      {TRUE, MERIT_DO_NOT_USE, MEDIASUBTYPE_TestC, {"Map B", "Map A", "Map Low"}},
      {FALSE, MERIT_NORMAL, MEDIASUBTYPE_TestC, {"Map B", "Map A"}},
      {TRUE, MERIT_DO_NOT_USE + 1, MEDIASUBTYPE_TestD, {}},
      {FALSE, MERIT_DO_NOT_USE + 1, MEDIASUBTYPE_TestD, {"Map Wild"}},
      // GUID_NULL in the query matches anything.
      {TRUE, MERIT_DO_NOT_USE + 1, GUID_NULL, {"Map B", "Map A", "Map Wild"}},
  };
  for (const Case& c : cases) {
    auto names = Match(c.exact, c.merit, MEDIATYPE_Video, c.sub);
    // Filters from elsewhere may match too, so names that do not start with "Map " are left out.
    // rfind with position 0 tests just the start of the string.
    std::vector<std::string> ours;
    for (auto& n : names)
      if (n.rfind("Map ", 0) == 0) ours.push_back(n);
    EXPECT_EQ(ours, c.expected) << "exact " << c.exact << " merit " << std::hex << c.merit;
  }
  // The major type has to match as well: the same subtype under audio finds nothing, not even the
  // wildcard entry, which is registered for video.
  EXPECT_TRUE(Match(TRUE, MERIT_DO_NOT_USE + 1, MEDIATYPE_Audio, MEDIASUBTYPE_TestC).empty());

  // Kept in the registry, so another mapper sees the same.
  CComPtr<IFilterMapper2> second;
  ASSERT_EQ(second.CoCreateInstance(CLSID_FilterMapper2), S_OK);
  // Removes through the second mapper what the first one registered; the query that follows goes
  // through the first and must notice. A repeated removal reports that the entry is not there.
  ASSERT_EQ(second->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_MapB), S_OK);
  auto after = Match(TRUE, MERIT_DO_NOT_USE + 1, MEDIATYPE_Video, MEDIASUBTYPE_TestC);
  EXPECT_EQ(after, std::vector<std::string>{"Map A"});
  EXPECT_EQ(second->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_MapB),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(DshowMapper, DeviceCategoriesEnumerateInRegistrationOrder) {
  CComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(devices.CoCreateInstance(CLSID_SystemDeviceEnum), S_OK);
  // Starts as a non-null dummy, so the check below proves that the call wrote a null. S_FALSE
  // counts as success, so callers must look at the pointer before using it.
  IEnumMoniker* none = reinterpret_cast<IEnumMoniker*>(0x1);
  EXPECT_EQ(devices->CreateClassEnumerator(CLSID_EmptyCategory, &none, 0), S_FALSE);
  EXPECT_EQ(none, nullptr);

  // CLSID_MapB is registered twice in the same category. The second call renames the entry and
  // leaves it in its place, giving "Zeta 2", "Alpha": neither sorted by name nor moved to the end.
  DShowRegisterDevice(CLSID_TestCategory, CLSID_MapB, "Zeta", MERIT_NORMAL);
  DShowRegisterDevice(CLSID_TestCategory, CLSID_MapA, "Alpha", MERIT_NORMAL);
  DShowRegisterDevice(CLSID_TestCategory, CLSID_MapB, "Zeta 2", MERIT_NORMAL);
  CComPtr<IEnumMoniker> e;
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_TestCategory, &e, 0), S_OK);
  std::vector<std::string> names;
  IMoniker* m = nullptr;
  ULONG got = 0;
  while (e->Next(1, &m, &got) == S_OK && got == 1) {
    CComPtr<IPropertyBag> bag;
    ASSERT_EQ(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
    names.push_back(BstrToUtf8(v.bstrVal));
    VariantClear(&v);
    m->Release();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta 2", "Alpha"}));
  // Removal goes by category and class, so one call for CLSID_MapB is enough despite its two
  // registrations.
  DShowUnregisterDevice(CLSID_TestCategory, CLSID_MapA);
  DShowUnregisterDevice(CLSID_TestCategory, CLSID_MapB);
}

// ---------------------------------------------------------------- intelligent connect
DEFINE_GUID(CLSID_ConvUnlikely, 0x6A1E2001, 0x3333, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(CLSID_ConvNormal, 0x6A1E2002, 0x3333, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(CLSID_ConvDoNotUse, 0x6A1E2003, 0x3333, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(CLSID_ConvBroken, 0x6A1E2004, 0x3333, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
DEFINE_GUID(CLSID_ConvOnlyDoNotUse, 0x6A1E2005, 0x3333, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05);

// Global because the factories are plain function pointers and have no way to receive a log from
// the test. It lives on between tests, so clear it before counting.
Log g_convLog;

// Turns one converter description into a function of the type that class registration expects. The
// parameters are pointers, since GUIDs and strings are passed as template arguments by address;
// each combination yields its own function.
template <const GUID* Cls, const GUID* In, const GUID* Out, const char* Name>
HRESULT CreateConverter(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  TransformScript ts;
  ts.clsid = *Cls;
  ts.inputSubtype = *In;
  ts.outputSubtype = *Out;
  TestTransform* t = TestTransform::Create(&g_convLog, Name, ts);
  // The query takes a reference for the caller, and the Release then drops the one from creation.
  // If the query fails, that Release destroys the object, so nothing is left behind.
  HRESULT hr = t->NonDelegatingQueryInterface(riid, ppv);
  t->Release();
  return hr;
}

// Named arrays, because a string literal cannot be used directly as a template argument.
constexpr char kUnlikely[] = "unlikely";
constexpr char kNormal[] = "normal";
constexpr char kDoNotUse[] = "donotuse";
constexpr char kBroken[] = "broken";
constexpr char kOnly[] = "only";

// Registers twice for two purposes: the class entry lets the filter be created by id, and the
// filter entry gives the mapper the types and merit to search by. Both are needed before Connect
// can use the converter.
void RegisterConverter(REFCLSID clsid, const char* name, DWORD merit, const GUID& in, const GUID& out,
                       PlatformCreateFn create) {
  CoRegisterPlatformClass(clsid, name, create);
  REGPINTYPES inType{&MEDIATYPE_Video, &in}, outType{&MEDIATYPE_Video, &out};
  REGFILTERPINS2 pins[2] = {};
  pins[0].nMediaTypes = 1;
  pins[0].lpMediaType = &inType;
  pins[1].dwFlags = REG_PINFLAG_B_OUTPUT;
  pins[1].nMediaTypes = 1;
  pins[1].lpMediaType = &outType;
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = merit;
  rf2.cPins2 = 2;
  rf2.rgPins2 = pins;
  // Widens character by character, which is right for the plain ASCII names used here.
  std::u16string wide(name, name + std::strlen(name));
  DShowRegisterPlatformFilter(clsid, wide.c_str(), &rf2);
}

// Lists the class ids in the graph, which lets a test tell what Connect added or left behind. Next
// returns a referenced filter, released once its id is read.
std::vector<CLSID> GraphClasses(IGraphBuilder* graph) {
  std::vector<CLSID> out;
  CComPtr<IEnumFilters> e;
  graph->EnumFilters(&e);
  IBaseFilter* f = nullptr;
  ULONG got = 0;
  while (e->Next(1, &f, &got) == S_OK && got == 1) {
    CLSID c;
    f->GetClassID(&c);
    out.push_back(c);
    f->Release();
  }
  return out;
}

TEST_F(DshowMapper, IntelligentConnectUsesTheBestUsableIntermediate) {
  // Static copies have fixed addresses, which the template arguments below require.
  static const GUID a = MEDIASUBTYPE_TestA, b = MEDIASUBTYPE_TestB, e = MEDIASUBTYPE_TestE;
  RegisterConverter(CLSID_ConvUnlikely, kUnlikely, MERIT_UNLIKELY, a, b, &CreateConverter<&CLSID_ConvUnlikely, &a, &b, kUnlikely>);
  RegisterConverter(CLSID_ConvNormal, kNormal, MERIT_NORMAL, a, b, &CreateConverter<&CLSID_ConvNormal, &a, &b, kNormal>);
  RegisterConverter(CLSID_ConvDoNotUse, kDoNotUse, MERIT_DO_NOT_USE, a, b, &CreateConverter<&CLSID_ConvDoNotUse, &a, &b, kDoNotUse>);
  // Best merit, but what it makes the sink cannot take.
  RegisterConverter(CLSID_ConvBroken, kBroken, MERIT_PREFERRED, a, e, &CreateConverter<&CLSID_ConvBroken, &a, &e, kBroken>);

  // Declared ahead of the graph so that it outlives it. The test also keeps its own references to
  // source and sink, as it uses their pins until the end.
  Log log;
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  auto* src = TestSource::Create(&log, "src");
  SinkScript ss;
  ss.subtype = MEDIASUBTYPE_TestB;
  auto* sink = TestSink::Create(&log, "sink", ss);
  graph->AddFilter(src, u"src");
  graph->AddFilter(sink, u"sink");
  g_convLog.Clear();
  // The source offers TestA and the sink takes TestB, so a direct link is impossible. By merit the
  // order is broken, normal, unlikely: the first turns TestA into TestE, which the sink refuses,
  // and the second fits.
  ASSERT_EQ(graph->Connect(src->GetPin(0), sink->GetPin(0)), S_OK);
  EXPECT_GE(g_convLog.Count("broken.CheckInputType"), 1);  // tried first
  EXPECT_EQ(g_convLog.Count("donotuse.CheckInputType"), 0);
  auto classes = GraphClasses(graph);
  // Source, sink and the one converter that was kept.
  ASSERT_EQ(classes.size(), 3u);  // what was tried and not kept is gone
  EXPECT_NE(std::find(classes.begin(), classes.end(), CLSID_ConvNormal), classes.end());
  CComPtr<IBaseFilter> kept, dropped;
  // The graph adds the converter under its registered name, so it can be looked up by that.
  EXPECT_EQ(graph->FindFilterByName(u"normal", &kept), S_OK);
  EXPECT_EQ(graph->FindFilterByName(u"broken", &dropped), VFW_E_NOT_FOUND);
  EXPECT_EQ(sink->GetPin(0)->CurrentMediaType().subtype, MEDIASUBTYPE_TestB);
  graph.Release();
  src->Release();
  sink->Release();
}

TEST_F(DshowMapper, IntelligentConnectNeverUsesDoNotUseFilters) {
  // Uses a pair of subtypes of its own, because the converters of the other test may still be
  // registered in the process and must not be able to bridge this gap.
  static const GUID c = MEDIASUBTYPE_TestC, d = MEDIASUBTYPE_TestD;
  RegisterConverter(CLSID_ConvOnlyDoNotUse, kOnly, MERIT_DO_NOT_USE, c, d, &CreateConverter<&CLSID_ConvOnlyDoNotUse, &c, &d, kOnly>);
  Log log;
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  SourceScript script;
  script.types = {VideoType(MEDIASUBTYPE_TestC)};
  auto* src = TestSource::Create(&log, "src", script);
  SinkScript ss;
  ss.subtype = MEDIASUBTYPE_TestD;
  auto* sink = TestSink::Create(&log, "sink", ss);
  graph->AddFilter(src, u"src");
  graph->AddFilter(sink, u"sink");
  EXPECT_TRUE(FAILED(graph->Connect(src->GetPin(0), sink->GetPin(0))));
  // A failed Connect has to leave the graph as it was: just the source and the sink, and the
  // source's pin free for another attempt.
  EXPECT_EQ(GraphClasses(graph).size(), 2u);
  EXPECT_FALSE(src->GetPin(0)->IsConnected());
  graph.Release();
  src->Release();
  sink->Release();
}

}  // namespace
