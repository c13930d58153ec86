// Conversion graphs built on sources made with ffmpeg: the filters by name
// and order, and a run of each graph to its end read back with ffprobe.
#include "graph_fixture.h"

#include <filters/interfaces.h>
#include <outside/outside.h>

using namespace graphtest;

namespace {

typedef std::vector<std::string> Names;

class ConversionGraph : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_FALSE(dir.Path().empty());
    for (REFCLSID clsid : {CLSID_CadencerFilter, CLSID_ResizerFilter, CLSID_TintwellFilter, CLSID_MuxFilter,
                           CLSID_SoundbalerFilter, CLSID_SonovertFilter, CLSID_StillpressFilter})
      if (!ClassAvailable(clsid)) GTEST_SKIP() << "a filter library is not registered: " << registered.output;
  }
  void TearDown() override { CoUninitialize(); }

  // 2 s of 25 fps MJPEG at 322 x 240 with 2 s of 44.1 kHz stereo PCM.
  std::string AviSource(int width = 322, int height = 240, const std::string& extra = "") {
    const std::string file = dir.File("source.avi");
    EXPECT_TRUE(MakeMedia("-f lavfi -i testsrc=s=" + std::to_string(width) + "x" + std::to_string(height) +
                              ":r=25:d=2 -f lavfi -i sine=f=440:d=2:sample_rate=44100 -ac 2 -c:v mjpeg -q:v 3 "
                              "-c:a pcm_s16le " + extra,
                          file));
    return file;
  }

  CRegisteredFilters registered;
  TempDir dir;
};

const Names kPcmAudioChain = {"File Source: 1", "AVI Splitter", "Audio Decoder", "Soundbaler", "Wav Parser", "MUX",
                              "File Writer"};

Names VideoChain(const Names& middle) {
  Names names = {"File Source: 0", "AVI Splitter", "Video Decoder", "Cadencer", "Resizer", "Color", "Tintwell"};
  names.insert(names.end(), middle.begin(), middle.end());
  return names;
}

// The splitters of the two chains differ only in the suffix the graph gives a
// repeated name; the chain tests compare names without it.
Names Plain(Names names) {
  for (std::string& n : names)
    if (n.size() > 5 && n.compare(n.size() - 5, 1, " ") == 0 && n.find_first_not_of("0123456789", n.size() - 4) ==
                                                                     std::string::npos)
      n.resize(n.size() - 5);
  return names;
}

TEST_F(ConversionGraph, AviWithAudioAndVideoHasBothChainsVideoFirstInTheFile) {
  CTestBuilder b;
  b.Conversion(AviSource(), OUTPUT_AVI);
  b.BuildConversionGraph();
  EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 0")), VideoChain({"MUX", "File Writer"}));
  EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 1")), kPcmAudioChain);
  ASSERT_TRUE(b.m_pVideoMuxPin && b.m_pAudioMuxPin && b.m_pMultiplexer && b.m_pFileWriter && b.m_pSoundbaler);
  EXPECT_EQ(b.m_pVideoMuxPin.get(), b.FindPin(b.m_pMultiplexer, 0, PINDIR_INPUT));
  EXPECT_EQ(b.m_pAudioMuxPin.get(), b.FindPin(b.m_pMultiplexer, 1, PINDIR_INPUT));
  EXPECT_NEAR(double(b.duration), 2e7, 1e5);

  const std::string out = dir.File("out.avi");
  ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
  EXPECT_EQ(Probe(out, "format=format_name"), "avi");
  EXPECT_EQ(Probe(out, "stream=codec_type", "0"), "video");
  EXPECT_EQ(Probe(out, "stream=codec_name,width,height,pix_fmt", "v:0"), "rawvideo\n322\n240\nbgr24");
  EXPECT_EQ(Probe(out, "stream=r_frame_rate", "v:0"), "25/1");
  EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels", "a:0"), "pcm_s16le\n44100\n2");
  EXPECT_NEAR(ProbeDuration(out), 2.0, 0.15);
}

}  // namespace
