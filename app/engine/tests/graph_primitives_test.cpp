// The builder's readers of a pin's first media type, fed by a test source
// that offers exactly one type, and its small tables.
#include "graph_test_fixture.h"

#include <graph_fixture.h>  // the filter libraries' scripted source

#include <dshow/base/mediatype.h>
#include <filters/interfaces.h>

#include <cstring>

using namespace graphtest;

namespace {

class GraphPrimitives : public ::testing::Test {
protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }

  // The output pin of a source offering exactly `type`.
  IPin* Offering(const CMediaType& type) {
    // The list holds a reference to each source, so the bare pin returned stays valid for the rest
    // of the test even after further calls.
    m_sources.push_back(HoldFilter(CScriptedSource::Create(type, 1 << 16)));
    return b.FindPin(m_sources.back(), 0, PINDIR_OUTPUT);
  }
  CTestBuilder b;
  std::vector<CComPtr<IBaseFilter>> m_sources;
};

TEST_F(GraphPrimitives, VideoHeaderIsReadOnlyFromABlockThatHoldsOne) {
  BITMAPINFOHEADER h;
  // A pattern that no real header holds: a field left unwritten reads as -842150451, so a zero
  // below proves that the method cleared it.
  std::memset(&h, 0xCD, sizeof h);
  EXPECT_TRUE(b.GetVideoHeader(Offering(MakeVideoType(MEDIASUBTYPE_RGB24, 322, 240, 24, 400000)), &h));
  EXPECT_EQ(h.biWidth, 322);
  EXPECT_EQ(h.biHeight, 240);
  std::memset(&h, 0xCD, sizeof h);
  // The last argument selects the VIDEOINFOHEADER2 layout, where the bitmap header lies at another
  // offset. The negative height of a top-down picture must keep its sign.
  EXPECT_TRUE(b.GetVideoHeader(Offering(MakeVideoType(MEDIASUBTYPE_RGB32, 64, -48, 32, 400000, true)), &h));
  EXPECT_EQ(h.biWidth, 64);
  EXPECT_EQ(h.biHeight, -48);

  // A VideoInfo type whose block is too short, and an MPEG block: a zeroed
  // header, never what the caller's memory held.
  CMediaType shortBlock = MakeVideoType(MEDIASUBTYPE_RGB24, 322, 240, 24, 400000);
  // The bitmap header starts at byte 48 and needs 40 more, so 60 bytes cut it short. The width, at
  // bytes 52 to 55, would still fit, yet it must come back as 0: the header is taken whole or not
  // at all.
  shortBlock.cbFormat = 60;
  std::memset(&h, 0xCD, sizeof h);
  // TRUE says that the pin offered a type, not that the header is filled, so a caller must look at
  // the fields as well. Only the null pin below gives FALSE.
  EXPECT_TRUE(b.GetVideoHeader(Offering(shortBlock), &h));
  EXPECT_EQ(h.biWidth, 0);
  EXPECT_EQ(h.biSize, 0u);
  CMediaType mpeg = MakeVideoType(MEDIASUBTYPE_MPEG1Payload, 320, 240, 24, 400000);
  mpeg.SetFormatType(&FORMAT_MPEGVideo);
  std::memset(&h, 0xCD, sizeof h);
  EXPECT_TRUE(b.GetVideoHeader(Offering(mpeg), &h));
  EXPECT_EQ(h.biHeight, 0);
  std::memset(&h, 0xCD, sizeof h);
  EXPECT_FALSE(b.GetVideoHeader(nullptr, &h));
  EXPECT_EQ(h.biWidth, 0);

  EXPECT_EQ(b.GetSourceFrameDuration(Offering(MakeVideoType(MEDIASUBTYPE_RGB24, 8, 8, 24, 333667, true))), 333667u);
  // The same MPEG type that gave no bitmap header does give its frame duration, 400000 units of
  // 100 ns or 25 fps.
  EXPECT_EQ(b.GetSourceFrameDuration(Offering(mpeg)), 400000u);
  CMediaType tiny = MakeVideoType(MEDIASUBTYPE_RGB24, 8, 8, 24, 333667);
  tiny.cbFormat = 40;  // ends before the frame duration
  EXPECT_EQ(b.GetSourceFrameDuration(Offering(tiny)), 0u);
}

TEST_F(GraphPrimitives, Mpeg1SizeIsCheckedOnTheRightHeader) {
  // 322 x 240 fails by width alone and 176 x 140 by height alone, 140 being 8 x 16 + 12. The sign
  // of -288 does not count, as 288 is 18 x 16.
  struct Case {
    LONG width, height;
    bool videoInfo2;
    BOOL valid;
  } cases[] = {{320, 240, false, TRUE}, {322, 240, false, FALSE}, {352, -288, true, TRUE},
               {360, 270, false, FALSE}, {176, 140, true, FALSE}};
  for (const Case& c : cases)
    EXPECT_EQ(b.IsMpeg1SizeValid(Offering(MakeVideoType(MEDIASUBTYPE_RGB24, c.width, c.height, 24, 400000,
                                                        c.videoInfo2))),
              c.valid)
        << c.width << "x" << c.height;
  // With no pin there is no size to object to, so the answer is TRUE.
  EXPECT_TRUE(b.IsMpeg1SizeValid(nullptr));
}

TEST_F(GraphPrimitives, FourccTextRgbSubtypesAndImageFormatCodes) {
  EXPECT_EQ(CGraphBuilderBase::FourCCToText(0), "Unknown");
  EXPECT_EQ(CGraphBuilderBase::FourCCToText(MAKEFOURCC('X', 'V', 'I', 'D')), "XVID");
  EXPECT_EQ(CGraphBuilderBase::FourCCToText(MAKEFOURCC('d', 'v', 's', 'd')), "dvsd");
  for (const GUID* g : {&MEDIASUBTYPE_RGB8, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB24,
                        &MEDIASUBTYPE_RGB32})
    EXPECT_TRUE(CGraphBuilderBase::IsUncompressedRgb(*g));
  for (const GUID* g : {&MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_MJPG, &GUID_NULL})
    EXPECT_FALSE(CGraphBuilderBase::IsUncompressedRgb(*g));

  // Names match exactly, case included. Anything else, such as "jpeg", "JPG" or an empty text,
  // falls back to BMP and reports no error.
  const std::pair<const char*, int> formats[] = {{"BMP", IMAGE_FORMAT_BMP},  {"GIF", IMAGE_FORMAT_GIF},
                                                 {"JPEG", IMAGE_FORMAT_JPEG}, {"PNG", IMAGE_FORMAT_PNG},
                                                 {"TIFF", IMAGE_FORMAT_TIFF}, {"jpeg", IMAGE_FORMAT_BMP},
                                                 {"JPG", IMAGE_FORMAT_BMP},   {"", IMAGE_FORMAT_BMP}};
  for (auto [name, code] : formats) {
    b.job.strImageFormat = name;
    EXPECT_EQ(b.GetImageFormatCode(), code) << name;
  }
  b.job.nJpegQuality = 42;
  EXPECT_EQ(b.GetImageQuality(), 42);
}

TEST_F(GraphPrimitives, CompressorLookupIgnoresCaseAndSkipsTheBuiltInNames) {
  CComPtr<IGraphBuilder> graph;
  ASSERT_TRUE(SUCCEEDED(graph.CoCreateInstance(CLSID_FilterGraph)));
  for (const char* name : {"", "Uncompressed (RGB)", "MPEG-1", "No Such Codec"}) {
    // A marker that is only compared, never used as an object. It shows that a failed lookup
    // leaves the caller's pointer untouched and does not set it to null, so callers must
    // initialise it themselves.
    IBaseFilter* found = reinterpret_cast<IBaseFilter*>(0x1);
    b.FindVideoCompressor(name, &found);
    EXPECT_EQ(found, reinterpret_cast<IBaseFilter*>(0x1)) << name;
  }
  IBaseFilter* found = nullptr;
  b.FindVideoCompressor("MOTION JPEG", &found);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(FilterName(found), "");  // not in a graph until the chain adds it
}

}  // namespace
