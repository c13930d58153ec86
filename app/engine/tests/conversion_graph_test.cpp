// Conversion graphs built on sources made with ffmpeg: the filters by name
// and order, and a run of each graph to its end read back with ffprobe.
#include "graph_test_fixture.h"

#include <filters/interfaces.h>
#include <outside/outside.h>

#include "media_engine.h"

using namespace graphtest;

namespace {

typedef std::vector<std::string> Names;

// Locals of a test body, the builder among them, are destroyed before TearDown runs, so a graph
// has let go of its COM objects by the time COM is closed. The fixture's own members live longer,
// until after TearDown.
class ConversionGraph : public ::testing::Test {
protected:
  // COM has to be up before ClassAvailable is asked. A skip or a failed assertion here keeps the
  // test body from running, but TearDown still follows, so CoInitialize and CoUninitialize stay
  // paired.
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
    // The name is fixed, so a test makes one such source and shares it among its builders. The
    // default width matters: 322 x 3 bytes is 966, which a 24-bit DIB row pads to 968, and 322 is
    // no multiple of 16, which is why the MPEG-1 test asks for 320.
    const std::string file = dir.File("source.avi");
    // EXPECT, since ASSERT cannot be used in a function that returns a value. After a failure the
    // path is still returned and the build that follows fails too.
    EXPECT_TRUE(MakeMedia("-f lavfi -i testsrc=s=" + std::to_string(width) + "x" + std::to_string(height) +
                              ":r=25:d=2 -f lavfi -i sine=f=440:d=2:sample_rate=44100 -ac 2 -c:v mjpeg -q:v 3 "
                              "-c:a pcm_s16le " + extra,
                          file));
    return file;
  }

  CRegisteredFilters registered;
  TempDir dir;
};

// These are names as Plain leaves them. The number in "File Source: 1" is part of the name that
// marks the audio source, 0 being the video one.
const Names kPcmAudioChain = {"File Source: 1", "AVI Splitter", "Audio Decoder", "Soundbaler", "Wav Parser", "MUX",
                              "File Writer"};

// Despite its name, `middle` is the whole rest of the chain after Tintwell, down to the writer.
// {"Color", "Video Codec", "MUX", "File Writer"} gives eleven names, with "Color" in them twice.
Names VideoChain(const Names& middle) {
  Names names = {"File Source: 0", "AVI Splitter", "Video Decoder", "Cadencer", "Resizer", "Color", "Tintwell"};
  names.insert(names.end(), middle.begin(), middle.end());
  return names;
}

// The splitters of the two chains differ only in the suffix the graph gives a
// repeated name; the chain tests compare names without it.
Names Plain(Names names) {
  // A suffix is a blank and exactly four digits: "AVI Splitter 0001" has 17 characters, a blank at
  // index 12 and digits behind it, so it is cut to 12. "File Source: 1" has a letter at that place
  // and stays whole. The size test keeps size() - 5 from wrapping round and leaves at least one
  // character of the name.
  for (std::string& n : names)
    if (n.size() > 5 && n.compare(n.size() - 5, 1, " ") == 0 && n.find_first_not_of("0123456789", n.size() - 4) ==
                                                                     std::string::npos)
      n.resize(n.size() - 5);
  return names;
}

// The order of calls here holds for the other tests too: Conversion names the source and the
// output kind, the job and its records are then adjusted, and only after that does
// BuildConversionGraph read them. RunToEnd needs the built graph, and the probes need the finished
// file.
TEST_F(ConversionGraph, AviWithAudioAndVideoHasBothChainsVideoFirstInTheFile) {
  CTestBuilder b;
  b.Conversion(AviSource(), OUTPUT_AVI);
  b.BuildConversionGraph();
  EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 0")), VideoChain({"MUX", "File Writer"}));
  EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 1")), kPcmAudioChain);
  // Fatal, because the lines below search the multiplexer for its pins and would say nothing
  // useful about a graph that lacks one.
  ASSERT_TRUE(b.m_pVideoMuxPin && b.m_pAudioMuxPin && b.m_pMultiplexer && b.m_pFileWriter && b.m_pSoundbaler);
  // Pins are compared by identity. Video on the first input and audio on the second is what makes
  // video stream 0 of the file, which the probe of stream "0" confirms from outside.
  EXPECT_EQ(b.m_pVideoMuxPin.get(), b.FindPin(b.m_pMultiplexer, 0, PINDIR_INPUT));
  EXPECT_EQ(b.m_pAudioMuxPin.get(), b.FindPin(b.m_pMultiplexer, 1, PINDIR_INPUT));
  // Durations are in units of 100 ns, so 2 s is 2e7 and the tolerance of 1e5 is 10 ms.
  EXPECT_NEAR(double(b.duration), 2e7, 1e5);

  const std::string out = dir.File("out.avi");
  // Fatal, as a file whose run did not complete would only make each probe below fail for the same
  // reason.
  ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
  EXPECT_EQ(Probe(out, "format=format_name"), "avi");
  EXPECT_EQ(Probe(out, "stream=codec_type", "0"), "video");
  // Probe gives one value per line without a final line break. Uncompressed 24-bit video stores
  // blue first, hence bgr24 for what the graph calls RGB24.
  EXPECT_EQ(Probe(out, "stream=codec_name,width,height,pix_fmt", "v:0"), "rawvideo\n322\n240\nbgr24");
  EXPECT_EQ(Probe(out, "stream=r_frame_rate", "v:0"), "25/1");
  EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels", "a:0"), "pcm_s16le\n44100\n2");
  EXPECT_NEAR(ProbeDuration(out), 2.0, 0.15);
}

TEST_F(ConversionGraph, AviVideoOnlyAndAudioOnly) {
  // Both builders read this one file, each in its own block, so the first graph is gone before the
  // second is built.
  const std::string source = AviSource();
  {
    CTestBuilder b;
    b.Conversion(source, OUTPUT_AVI);
    b.job.bIncludeAudio = FALSE;
    b.BuildConversionGraph();
    // With audio switched off not even its source filter is added, so the missing name shows that
    // the chain was never begun, rather than begun and left unconnected.
    EXPECT_EQ(FindFilter(b.m_pGraph, "File Source: 1"), nullptr);
    EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 0")), VideoChain({"MUX", "File Writer"}));
    EXPECT_FALSE(b.m_pAudioMuxPin);
    EXPECT_FALSE(b.m_pSoundbaler);
    EXPECT_EQ(b.m_pVideoMuxPin.get(), b.FindPin(b.m_pMultiplexer, 0, PINDIR_INPUT));
    const std::string out = dir.File("video.avi");
    ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
    // No stream is selected here, so the probe lists all of them. A stray audio stream would turn
    // the answer into two lines and fail the comparison.
    EXPECT_EQ(Probe(out, "stream=codec_type"), "video");
    EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), "322\n240");
  }
  {
    CTestBuilder b;
    b.Conversion(source, OUTPUT_AVI);
    b.job.bIncludeVideo = FALSE;
    b.BuildConversionGraph();
    EXPECT_EQ(FindFilter(b.m_pGraph, "File Source: 0"), nullptr);
    EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 1")), kPcmAudioChain);
    EXPECT_FALSE(b.m_pVideoMuxPin);
    // Without video the audio takes the first input, and the duration comes from it.
    EXPECT_EQ(b.m_pAudioMuxPin.get(), b.FindPin(b.m_pMultiplexer, 0, PINDIR_INPUT));
    EXPECT_NEAR(double(b.duration), 2e7, 1e5);
    const std::string out = dir.File("audio.avi");
    ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
    EXPECT_EQ(Probe(out, "stream=codec_type"), "audio");
    EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), "pcm_s16le");
  }
}

// Resize, crop and each colour depth change what Resizer and Tintwell are told;
// the file shows the size and the pixel format.
struct VideoCase {
  const char* name;
  BOOL resize;
  LONG width, height, mode;
  BOOL crop;
  // An index, not a number of bits: the cases pair 0 with RGB32, 1 with RGB24, 2 with RGB565, 3
  // with RGB555 and 4 with RGB8.
  LONG outputDepth;
  // Width and height as Probe prints them, one per line, so the text can be compared directly.
  const char* size;
  const char* pixFmt;
};

TEST_F(ConversionGraph, ResizeCropAndEachColourDepth) {
  const std::string source = AviSource();
  // Keeping the aspect of 322 x 240 in a 200 x 200 frame still gives a file of 200 x 200, and a
  // crop without a resize keeps 322 x 240. For these two the size shows that the frame is right,
  // not how the picture lies in it.
  const VideoCase cases[] = {
      {"resize", TRUE, 160, 120, RESIZE_MODE_STRETCH, FALSE, 1, "160\n120", "bgr24"},
      {"resize keeping aspect", TRUE, 200, 200, RESIZE_MODE_PRESERVE_ASPECT, FALSE, 1, "200\n200", "bgr24"},
      {"crop at the decoded size", FALSE, 0, 0, 0, TRUE, 1, "322\n240", "bgr24"},
      {"RGB32", FALSE, 0, 0, 0, FALSE, 0, "322\n240", "bgra"},
      {"RGB565", FALSE, 0, 0, 0, FALSE, 2, "322\n240", "rgb565le"},
      {"RGB555", FALSE, 0, 0, 0, FALSE, 3, "322\n240", "rgb555le"},
      {"RGB8", FALSE, 0, 0, 0, FALSE, 4, "322\n240", "pal8"},
  };
  // `c` must stay a reference: the file name below is made from its distance to the start of the
  // array, and the address of a copy would give no index.
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.name);
    CTestBuilder b;
    b.Conversion(source, OUTPUT_AVI);
    b.job.bIncludeAudio = FALSE;
    b.job.bResize = c.resize;
    b.resize.nWidth = c.width;
    b.resize.nHeight = c.height;
    b.resize.nMode = c.mode;
    b.resize.bCrop = c.crop;
    // The rectangle is set in all the cases but takes effect only where bCrop is on. It lies
    // inside the 322 x 240 picture.
    b.resize.nCropLeft = 10;
    b.resize.nCropRight = 170;
    b.resize.nCropTop = 20;
    b.resize.nCropBottom = 140;
    // Tintwell's input depth is the one the colour converter must deliver.
    b.colour.nInputIndex = c.outputDepth;
    b.colour.nOutputIndex = c.outputDepth;
    b.BuildConversionGraph();
    EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 0")), VideoChain({"MUX", "File Writer"}));
    EXPECT_EQ(b.needResizeCalls, 0);  // a conversion always has its resize record
    // Gives depth0.avi to depth6.avi, so no case can be judged by the file of an earlier one.
    const std::string out = dir.File(std::string("depth") + std::to_string(&c - cases) + ".avi");
    ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
    EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), c.size);
    EXPECT_EQ(Probe(out, "stream=pix_fmt", "v:0"), c.pixFmt);
    // 2 s at 25 fps is 50 frames, so the count shows that Cadencer neither dropped nor repeated
    // one on the way.
    EXPECT_EQ(Probe(out, "stream=nb_frames", "v:0"), "50");
  }
}

TEST_F(ConversionGraph, ChosenCompressorFoundByNameInAnyCaseAndAbsentOneLeavesVideoUncompressed) {
  const std::string source = AviSource();
  {
    CTestBuilder b;
    b.Conversion(source, OUTPUT_AVI);
    // Written in lower case to show that the lookup does not depend on it. The compressor brings a
    // second "Color" in front of it, whose suffix Plain removes.
    b.job.strVideoCodec = "motion jpeg";
    b.BuildConversionGraph();
    EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 0")),
              VideoChain({"Color", "Video Codec", "MUX", "File Writer"}));
    const std::string out = dir.File("mjpeg.avi");
    ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
    EXPECT_EQ(Probe(out, "stream=codec_name,width,height", "v:0"), "mjpeg\n322\n240");
    EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), "pcm_s16le");
  }
  {
    CTestBuilder b;
    b.Conversion(source, OUTPUT_AVI);
    // An unknown name is not an error: the build must get through without throwing and give the
    // same chain as with no codec chosen. The graph is only inspected here, not run.
    b.job.strVideoCodec = "No Such Codec";
    b.BuildConversionGraph();
    EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 0")), VideoChain({"MUX", "File Writer"}));
  }
}

TEST_F(ConversionGraph, WavKeepsPcmOrConvertsItAsThePcmRecordAsks) {
  const std::string source = AviSource();
  {
    CTestBuilder b;
    // bIncludeVideo is left alone, so it is the output kind that drops the video.
    b.Conversion(source, OUTPUT_WAV);
    b.BuildConversionGraph();
    // The video chain of an audio-only output is left out.
    EXPECT_EQ(FindFilter(b.m_pGraph, "File Source: 0"), nullptr);
    EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 1")), kPcmAudioChain);
    const std::string out = dir.File("plain.wav");
    ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
    EXPECT_EQ(Probe(out, "format=format_name"), "wav");
    EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels"), "pcm_s16le\n44100\n2");
    EXPECT_NEAR(ProbeDuration(out), 2.0, 0.1);
  }
  {
    CTestBuilder b;
    b.Conversion(source, OUTPUT_WAV);
    b.pcm.nRateIndex = 4;   // 22050 Hz
    b.pcm.nChannels = 1;
    b.pcm.nPrecision = 1;   // 8-bit
    b.BuildConversionGraph();
    const std::string out = dir.File("converted.wav");
    ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
    // WAV holds 8-bit samples unsigned, hence pcm_u8. The block above, with its record untouched,
    // kept the 44100 Hz, stereo and 16 bits of the source.
    EXPECT_EQ(Probe(out, "stream=codec_name,sample_rate,channels"), "pcm_u8\n22050\n1");
  }
}

TEST_F(ConversionGraph, Mp3IsNeverCutShortByALongerOrShorterVideo) {
  // 1 s of video, 3 s of audio: the file's duration is the audio's.
  const std::string source = dir.File("uneven.mov");
  ASSERT_TRUE(MakeMedia("-f lavfi -i testsrc=s=160x120:r=25:d=1 -f lavfi -i sine=d=3:sample_rate=44100 -ac 2 "
                        "-c:v mjpeg -c:a pcm_s16le",
                        source));
  // Declared before the builder and so destroyed after it, which keeps whatever the job takes from
  // the engine valid for as long as the graph exists.
  CMediaEngine engine;
  engine.LoadAudioCompressors();
  tag_CompressorEntry* mp3 = engine.FindAudioCompressor("MPEG Layer-3");
  if (!mp3) GTEST_SKIP() << "no MPEG Layer-3 compressor on this machine";
  CTestBuilder b;
  b.Conversion(source, OUTPUT_MP3);
  b.job.pAudioFormat = engine.GetDefaultAudioFormat(mp3);
  ASSERT_NE(b.job.pAudioFormat, nullptr);
  b.BuildConversionGraph();
  EXPECT_EQ(FindFilter(b.m_pGraph, "File Source: 0"), nullptr);
  EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 1")),
            (Names{"File Source: 1", "QuickTime Movie Parser", "Audio Decoder", "Soundbaler", "Wav Parser", "Sonovert",
                   "MUX", "File Writer"}));
  // 3 s in 100 ns units. A duration taken from the video would be 1e7, and the run, which is given
  // this value, would end after the first second.
  EXPECT_NEAR(double(b.duration), 3e7, 1e5);
  const std::string out = dir.File("out.mp3");
  ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
  EXPECT_EQ(Probe(out, "stream=codec_name"), "mp3");
  EXPECT_NEAR(ProbeDuration(out), 3.0, 0.2);
}

TEST_F(ConversionGraph, CompressedAudioCodecInAviAndWavGoesThroughASecondParserAndSonovert) {
  const std::string source = AviSource();
  CMediaEngine engine;
  engine.LoadAudioCompressors();
  tag_CompressorEntry* adpcm = nullptr;
  // The pointer is borrowed from the engine's list, so the engine must outlive its use. If several
  // names contain the text, the last one wins.
  for (const auto& e : engine.m_audioCompressors)
    if (e->strName.find("IMA ADPCM") != std::string::npos) adpcm = e.get();
  if (!adpcm) GTEST_SKIP() << "no IMA ADPCM compressor on this machine";
  for (int kind : {OUTPUT_AVI, OUTPUT_WAV}) {
    SCOPED_TRACE(kind);
    CTestBuilder b;
    b.Conversion(source, kind);
    // The name and the format are set together and belong to the same entry. The format's rate is
    // what the file is checked against, as the codec's default need not be the 44100 Hz of the
    // source.
    b.job.strAudioCodec = adpcm->strName;
    b.job.pAudioFormat = engine.GetDefaultAudioFormat(adpcm);
    ASSERT_NE(b.job.pAudioFormat, nullptr);
    b.BuildConversionGraph();
    EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 1")),
              (Names{"File Source: 1", "AVI Splitter", "Audio Decoder", "Soundbaler", "Wav Parser", "Wav Parser",
                     "Sonovert", "MUX", "File Writer"}));
    const std::string out = dir.File(kind == OUTPUT_AVI ? "adpcm.avi" : "adpcm.wav");
    ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
    EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), "adpcm_ima_wav");
    EXPECT_EQ(Probe(out, "stream=sample_rate", "a:0"), std::to_string(b.job.pAudioFormat->nSamplesPerSec));
  }
}

TEST_F(ConversionGraph, ThumbnailsFromTheSourceHangAnImageChainOnTheTee) {
  CTestBuilder b;
  b.Conversion(AviSource(), OUTPUT_AVI);
  b.job.bThumbnail = TRUE;
  // With this value the tee sits right behind the decoder, ahead of Cadencer and Resizer, so the
  // image branch gets decoded frames that the main chain has not changed.
  b.image.nImageSource = 1;
  b.job.strImageFormat = "PNG";
  b.BuildConversionGraph();
  EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 0")),
            (Names{"File Source: 0", "AVI Splitter", "Video Decoder", "InfTeeSelvane", "Cadencer", "Resizer", "Color",
                   "Tintwell", "MUX", "File Writer"}));
  IBaseFilter* tee = FindFilter(b.m_pGraph, "InfTeeSelvane");
  ASSERT_NE(tee, nullptr);
  // Output 0 of the tee carries the main chain and output 1 the images. The names are compared
  // without Plain, because each of them occurs once in the graph and gets no suffix.
  EXPECT_EQ(ChainAfter(b.FindPin(tee, 1, PINDIR_OUTPUT)),
            (Names{"Image Cadencer", "Resize", "Image Colour", "Stillpress", "Image FileWriter"}));
  ASSERT_TRUE(b.m_pImageFileWriter);
  const std::string out = dir.File("clip.avi"), image = dir.File("clip.png");
  // The image writer needs a file of its own, passed as the fourth argument. One run produces both
  // files.
  ASSERT_EQ(RunToEnd(b, out, b.duration, image), EC_COMPLETE);
  EXPECT_EQ(Probe(out, "stream=width,height", "v:0"), "322\n240");
  EXPECT_EQ(Probe(image, "stream=codec_name,width,height"), "png\n322\n240");
}

TEST_F(ConversionGraph, Mpeg1HasEncodersAndTheMultiplexer) {
  CTestBuilder b;
  // 320 is 20 x 16 and 240 is 15 x 16. The default width of 322 would be refused before an encoder
  // is added.
  b.Conversion(AviSource(320, 240), OUTPUT_MPEG1);
  b.BuildConversionGraph();
  EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 0")),
            VideoChain({"Color", "Video Codec", "MUX", "File Writer"}));
  EXPECT_EQ(Plain(ChainFrom(b.m_pGraph, "File Source: 1")),
            (Names{"File Source: 1", "AVI Splitter", "Audio Decoder", "Soundbaler", "Wav Parser", "MPEG Audio", "MUX",
                   "File Writer"}));
  // The fixed fields of the engine's record, written before the graph.
  EXPECT_EQ(b.mpegVideo.nQuantI, 8);
  EXPECT_EQ(b.mpegVideo.nQuantP, 10);
  EXPECT_EQ(b.mpegVideo.nQuantB, 25);
  EXPECT_EQ(b.mpegVideo.nBitrateMode, 1);
  EXPECT_EQ(b.mpegVideo.nField20, 12);
  // Fifteen frames to a group: one I, then a P at each third place and two B after each of them,
  // which makes four P and ten B.
  EXPECT_EQ(BstrToUtf8(b.mpegVideo.bstrGopPattern), "IBBPBBPBBPBBPBB");
  const std::string out = dir.File("out.mpg");
  ASSERT_EQ(RunToEnd(b, out, b.duration), EC_COMPLETE);
  EXPECT_EQ(Probe(out, "format=format_name"), "mpeg");
  EXPECT_EQ(Probe(out, "stream=codec_name,width,height", "v:0"), "mpeg1video\n320\n240");
  EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), "mp2");
  EXPECT_NEAR(ProbeDuration(out), 2.0, 0.3);
}

}  // namespace
