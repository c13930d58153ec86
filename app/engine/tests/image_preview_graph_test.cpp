// The image-extraction graph, and the preview and grab graphs of the Ranges
// editor's players.
#include "graph_test_fixture.h"

#include <dshow/base/mediatype.h>
#include <filters/interfaces.h>

using namespace graphtest;

namespace {

typedef std::vector<std::string> Names;

// The members are constructed before SetUp and destroyed after TearDown, so the libraries are
// registered by the time the classes are tried, and the private registry remains until the test is
// over.
class PlayerGraphs : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_FALSE(dir.Path().empty());
    // A library that is missing from the build skips the tests instead of failing them, with the
    // registration output as the explanation.
    for (REFCLSID clsid : {CLSID_CadencerFilter, CLSID_ResizerFilter, CLSID_StillpressFilter})
      if (!ClassAvailable(clsid)) GTEST_SKIP() << "a filter library is not registered: " << registered.output;
  }
  void TearDown() override { CoUninitialize(); }

  // A failed ffmpeg run is recorded with EXPECT because ASSERT cannot be used in a function that
  // returns a value. The test goes on with the path either way.
  std::string Make(const std::string& name, const std::string& arguments) {
    const std::string file = dir.File(name);
    EXPECT_TRUE(MakeMedia(arguments, file));
    return file;
  }

  CRegisteredFilters registered;
  TempDir dir;
};

// The part of the chain after the decoder; the test puts the source filters in front of it.
const Names kImageChain = {"Image Cadencer", "Resize", "Image Colour", "Stillpress", "Image FileWriter"};

// The size of the frames arriving at a pin's peer.
std::pair<LONG, LONG> ConnectedSize(IPin* pin) {
  AM_MEDIA_TYPE mt{};
  if (!pin || FAILED(pin->ConnectionMediaType(&mt))) return {-1, -1};
  std::pair<LONG, LONG> size{-1, -1};
  // The format block is read as a VIDEOINFOHEADER only when both its type and its length allow it;
  // otherwise the size stays {-1, -1}.
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const BITMAPINFOHEADER& h = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    size = {h.biWidth, h.biHeight};
  }
  FreeMediaType(mt);
  return size;
}

// Builds and runs one graph per case, then lets ffprobe judge the written file. The output kind is
// OUTPUT_BMP throughout, so the format name alone selects the encoder.
TEST_F(PlayerGraphs, ImageExtractionWritesEachFormatAtTheSizeAsked) {
  const std::string source = Make("source.avi", "-f lavfi -i testsrc=s=322x240:r=25:d=1 -c:v mjpeg");
  struct Case {
    const char* format;
    BOOL resize, crop;
    const char* codec;
    const char* size;
  } cases[] = {
      {"BMP", FALSE, FALSE, "bmp", "322\n240"},
      {"JPEG", FALSE, FALSE, "mjpeg", "322\n240"},
      {"PNG", TRUE, TRUE, "png", "160\n120"},      // resized, the crop ignored
      {"TIFF", FALSE, TRUE, "tiff", "160\n120"},   // cropped at its own size
      {"GIF", FALSE, FALSE, "gif", "322\n240"},
      {"jpeg", FALSE, FALSE, "bmp", "322\n240"},   // names are case-sensitive: BMP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    CTestBuilder b;
    b.Conversion(source, OUTPUT_BMP);
    b.job.strImageFormat = c.format;
    b.image.bResize = c.resize;
    b.image.nWidth = 160;
    b.image.nHeight = 120;
    b.image.bCrop = c.crop;
    // The crop spans 260 - 100 = 160 by 160 - 40 = 120, the same as the resize target, so both
    // routes end at 160x120. With neither flag set, the numbers have no effect and 322x240
    // remains.
    b.image.nCropLeft = 100;
    b.image.nCropRight = 260;
    b.image.nCropTop = 40;
    b.image.nCropBottom = 160;
    EXPECT_EQ(b.BuildImageExtractionGraph(), S_OK);
    Names chain = {"File Source: 0", "AVI Splitter", "Video Decoder"};
    chain.insert(chain.end(), kImageChain.begin(), kImageChain.end());
    EXPECT_EQ(ChainFrom(b.m_pGraph, "File Source: 0"), chain);
    EXPECT_FALSE(b.m_pFileWriter);
    EXPECT_FALSE(b.m_pMultiplexer);
    // The case index keeps the files apart, and without an extension ffprobe has to recognise the
    // format from the content.
    const std::string image = dir.File("image" + std::to_string(&c - cases));
    // 400000 units of 100 ns are 40 ms, exactly one frame at 25 frames per second.
    ASSERT_EQ(RunToEnd(b, image, 400000), EC_COMPLETE);
    EXPECT_EQ(Probe(image, "stream=codec_name,width,height"), std::string(c.codec) + "\n" + c.size);
  }
}

// Having no video is not an error here: the build returns 0 and stops at the parser. The preview
// and grab graphs throw for the same kind of source.
TEST_F(PlayerGraphs, AudioOnlySourceGivesAnImageGraphOfSourceAndSplitterOnly) {
  CTestBuilder b;
  b.Conversion(Make("tone.wav", "-f lavfi -i sine=d=1"), OUTPUT_JPEG);
  EXPECT_EQ(b.BuildImageExtractionGraph(), 0);
  EXPECT_EQ(ChainFrom(b.m_pGraph, "File Source: 0"), (Names{"File Source: 0", "Wave Parser"}));
  EXPECT_FALSE(b.m_pImageFileWriter);
}

TEST_F(PlayerGraphs, PreviewOfUncompressedRgbHasNoDecoderAndEndsInTheRenderer) {
  const std::string source =
      Make("rgb.avi", "-f lavfi -i testsrc=s=322x240:r=25:d=1 -c:v rawvideo -pix_fmt bgr24");
  {
    CTestBuilder b;
    b.Player(source);
    EXPECT_EQ(b.BuildPreviewGraph(0), 0);
    EXPECT_EQ(ChainFrom(b.m_pGraph, "File Source: 0"),
              (Names{"File Source: 0", "AVI Splitter", "Cadencer", "VideoRenderer"}));
    // The builder is asked even when the answer is no, and it is offered the source size. A FALSE
    // answer leaves the Resizer out of the chain.
    EXPECT_EQ(b.needResizeCalls, 1);
    EXPECT_EQ(b.askedHeader.biWidth, 322);
    EXPECT_EQ(b.askedHeader.biHeight, 240);
    EXPECT_FALSE(b.m_pResizer);
  }
  {
    CTestBuilder b;
    b.Player(source);
    b.resizeAnswer = TRUE;
    b.fitWidth = 100;
    b.fitHeight = 75;
    EXPECT_EQ(b.BuildPreviewGraph(0), 0);
    EXPECT_EQ(ChainFrom(b.m_pGraph, "File Source: 0"),
              (Names{"File Source: 0", "AVI Splitter", "Cadencer", "Resizer", "VideoRenderer"}));
    ASSERT_TRUE(b.m_pResizer);
    // Reads the size from the connection itself, which shows that the size NeedResize wrote into
    // the header became the format the renderer receives.
    EXPECT_EQ(ConnectedSize(b.FindPin(b.m_pResizer, 0, PINDIR_OUTPUT)), (std::pair<LONG, LONG>(100, 75)));
    // The preview plays to its end like any graph.
    EXPECT_EQ(RunToEnd(b, "", 10000000), EC_COMPLETE);
  }
}

TEST_F(PlayerGraphs, GrabGraphEndsInTheSampleGrabberAndTheNullRenderer) {
  CTestBuilder b;
  b.Player(Make("source.avi", "-f lavfi -i testsrc=s=322x240:r=25:d=1 -c:v mjpeg"));
  b.resizeAnswer = TRUE;
  // An odd width makes row padding visible: at 24 bits a row takes 161 * 3 = 483 bytes, where rows
  // aligned to four bytes would take 484.
  b.fitWidth = 161;
  b.fitHeight = 120;
  IBaseFilter* grabber = nullptr;
  EXPECT_EQ(b.BuildGrabGraph(&grabber), TRUE);
  ASSERT_NE(grabber, nullptr);
  EXPECT_EQ(grabber, FindFilter(b.m_pGraph, "Sample Grabber"));
  EXPECT_EQ(ChainFrom(b.m_pGraph, "File Source: 0"),
            (Names{"File Source: 0", "AVI Splitter", "Video Decoder", "Cadencer", "Resizer", "Sample Grabber",
                   "Null rendering"}));
  CComPtr<ISampleGrabber> grab;
  ASSERT_TRUE(SUCCEEDED(grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grab))));
  // Buffering has to be on before the graph runs, or the grabber keeps no frame for
  // GetCurrentBuffer to report.
  ASSERT_TRUE(SUCCEEDED(grab->SetBufferSamples(TRUE)));
  EXPECT_EQ(RunToEnd(b, "", 10000000), EC_COMPLETE);
  // The last frame: 161 x 120 rows without padding.
  LONG bytes = 0;
  // With a null buffer the call only reports the size needed.
  ASSERT_TRUE(SUCCEEDED(grab->GetCurrentBuffer(&bytes, nullptr)));
  const std::pair<LONG, LONG> size = ConnectedSize(b.FindPin(b.m_pResizer, 0, PINDIR_OUTPUT));
  EXPECT_EQ(size, (std::pair<LONG, LONG>(161, 120)));
  AM_MEDIA_TYPE mt{};
  ASSERT_TRUE(SUCCEEDED(grab->GetConnectedMediaType(&mt)));
  // The bit count is copied out first because FreeMediaType releases the format block it is read
  // from.
  const WORD bits = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biBitCount;
  FreeMediaType(mt);
  // At 24 bits this is 161 * 120 * 3 = 57960 bytes; padded rows would make it 58080.
  EXPECT_EQ(bytes, 161 * 120 * (bits / 8));
}

// Both builds throw when the chain has no video to connect, and the message names the filter that
// could not be joined. ErrorOf catches the error, deletes it and returns its text.
TEST_F(PlayerGraphs, SourceWithoutVideoFailsToConnectTheRenderer) {
  const std::string source = Make("tone.wav", "-f lavfi -i sine=d=1");
  CTestBuilder preview;
  preview.Player(source);
  EXPECT_EQ(ErrorOf([&] { preview.BuildPreviewGraph(0); }), "Cannot connect VideoRenderer Codec.");
  CTestBuilder grab;
  grab.Player(source);
  IBaseFilter* grabber = nullptr;
  EXPECT_EQ(ErrorOf([&] { grab.BuildGrabGraph(&grabber); }), "Cannot connect Sample Grabber Codec.");
}

}  // namespace
