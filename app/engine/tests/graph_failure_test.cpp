// The builders' failure messages, as the tag_ErrorDesk texts the user sees.
#include "graph_test_fixture.h"

#include <filters/interfaces.h>

#include <fstream>
#include <iterator>

using namespace graphtest;

namespace {

// Registration is not part of the fixture: the first test needs the filter libraries to be
// missing, so each test that wants them creates its own CRegisteredFilters.
class GraphFailure : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_FALSE(dir.Path().empty());
  }
  void TearDown() override { CoUninitialize(); }

  std::string Source(const std::string& name, const std::string& arguments) {
    const std::string file = dir.File(name);
    EXPECT_TRUE(MakeMedia(arguments, file));
    return file;
  }
  // 322 is 20 x 16 + 2, so this source as it stands also serves as a size that MPEG-1 refuses.
  std::string Avi(int width = 322, int height = 240) {
    return Source("source.avi", "-f lavfi -i testsrc=s=" + std::to_string(width) + "x" + std::to_string(height) +
                                    ":r=25:d=1 -f lavfi -i sine=d=1 -c:v mjpeg -c:a pcm_s16le");
  }

  TempDir dir;
};

// Without the filter libraries registered, the first of our filters that a
// graph creates stops the build, named by its message.
TEST_F(GraphFailure, UnregisteredFilterLibraryStopsTheBuildNamingTheFilter) {
  TempDir registry;
  // Points the class lookup at an empty directory, so creating one of our filters fails while the
  // system's own source, splitter and decoder can still be had.
  setenv("SELVANE_REGISTRY_DIR", registry.Path().c_str(), 1);
  const std::string source = Avi();
  // With both streams on the complaint is about Soundbaler, which shows that the audio chain is
  // built first. Cadencer is reached only when audio is off.
  struct Case {
    const char* name;
    int kind;
    BOOL audio, video;
    const char* text;
  } cases[] = {
      {"audio first", OUTPUT_AVI, TRUE, TRUE, "Cannot create Soundbaler filter."},
      {"video only", OUTPUT_AVI, FALSE, TRUE, "Could not create Cadencer converter!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTestBuilder b;
    b.Conversion(source, c.kind);
    b.job.bIncludeAudio = c.audio;
    b.job.bIncludeVideo = c.video;
    HRESULT hr = S_OK;
    EXPECT_EQ(ErrorOf([&] { b.BuildConversionGraph(); }, &hr), c.text);
    // The code from the failed creation must arrive unchanged beside the text, not replaced by a
    // general E_FAIL.
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  }
  CTestBuilder image;
  image.Conversion(source, OUTPUT_JPEG);
  EXPECT_EQ(ErrorOf([&] { image.BuildImageExtractionGraph(); }), "Could not create Cadencer converter!");
  CTestBuilder preview;
  preview.Player(source);
  EXPECT_EQ(ErrorOf([&] { preview.BuildPreviewGraph(0); }), "Could not create Cadencer converter!");
  // The variable belongs to the whole process, and later tests would otherwise look for their
  // filters in this directory as well.
  unsetenv("SELVANE_REGISTRY_DIR");
}

TEST_F(GraphFailure, SourceThatCannotBeLoadedOrSplit) {
  CRegisteredFilters registered;
  // The %s is there on purpose: a path used as a printf format would lose it or read an argument
  // that was never passed.
  const std::string missing = dir.File("no such %s file.avi");
  CTestBuilder b;
  b.Conversion(missing, OUTPUT_AVI);
  HRESULT hr = S_OK;
  // The path is carried as it stands, percent sign and all.
  EXPECT_EQ(ErrorOf([&] { b.BuildConversionGraph(); }, &hr), "Load media file failed.(" + missing + ")");
  EXPECT_TRUE(FAILED(hr));

  const std::string text = dir.File("notes.txt");
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // build opens it.
  std::ofstream(text) << "These are not the frames you are looking for.\n";
  CTestBuilder t;
  t.Conversion(text, OUTPUT_AVI);
  EXPECT_EQ(ErrorOf([&] { t.BuildConversionGraph(); }, &hr),
            "The Format Media File not supported in current version.");
  EXPECT_EQ(hr, E_FAIL);
}

TEST_F(GraphFailure, Mpeg2ProgramStreamIsRefusedBeforeAnySplitterIsTried) {
  CRegisteredFilters registered;
  CTestBuilder b;
  b.Conversion(Source("program.mpg", "-f lavfi -i testsrc=s=160x120:r=25:d=1 -c:v mpeg2video -f vob"), OUTPUT_AVI);
  // Leaves the video source as the one filter that can be in the graph, which is what the last
  // check counts on: a splitter that had been tried and left behind would be a second name.
  b.job.bIncludeAudio = FALSE;
  EXPECT_EQ(ErrorOf([&] { b.BuildConversionGraph(); }), "MPEG-2 format not supported in current version.");
  EXPECT_EQ(FilterNames(b.m_pGraph), std::vector<std::string>{"File Source: 0"});
}

TEST_F(GraphFailure, VideoCodecWithoutADecoderNamesItsFourcc) {
  CRegisteredFilters registered;
  // A valid AVI whose video is then labelled with a code no decoder knows.
  const std::string file = Source("unknown.avi", "-f lavfi -i testsrc=s=160x120:r=25:d=1 -c:v mjpeg");
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size_t replaced = 0;
  // Both codes are four bytes long, so no chunk size or offset in the AVI changes and the file
  // still splits normally. The search goes on behind each replacement, as the code can occur in
  // more than one header.
  for (size_t at = bytes.find("MJPG"); at != std::string::npos; at = bytes.find("MJPG", at + 4), ++replaced)
    bytes.replace(at, 4, "QZ7X");
  // Without a replacement the file would simply decode, and the failure below would be blamed on
  // the builder.
  ASSERT_GT(replaced, 0u);
  std::ofstream(file, std::ios::binary) << bytes;

  CTestBuilder b;
  b.Conversion(file, OUTPUT_AVI);
  b.job.bIncludeAudio = FALSE;
  HRESULT hr = S_OK;
  EXPECT_EQ(ErrorOf([&] { b.BuildConversionGraph(); }, &hr),
            "Could not load video decompressor for format: QZ7X.\n\nPlease, install required codec for this format.");
  EXPECT_EQ(hr, E_FAIL);
  // The candidates and the fallback that did not connect left nothing behind.
  EXPECT_EQ(FindFilter(b.m_pGraph, "AVI Decompressor"), nullptr);
}

TEST_F(GraphFailure, Mpeg1SizeNotAMultipleOf16FailsBeforeTheEncoder) {
  CRegisteredFilters registered;
  if (!ClassAvailable(CLSID_TintwellFilter) || !ClassAvailable(CLSID_ResizerFilter))
    GTEST_SKIP() << "filter libraries not registered: " << registered.output;
  const std::string source = Avi();
  // 322 x 240 fails by its width alone. 360 x 270 fails by both, being 22 x 16 + 8 and 16 x 16 +
  // 14, and reaches the check by way of Resizer.
  for (auto [resize, width, height] : {std::tuple{FALSE, 0, 0}, std::tuple{TRUE, 360, 270}}) {
    CTestBuilder b;
    b.Conversion(source, OUTPUT_MPEG1);
    b.job.bResize = resize;
    b.resize.nWidth = width;
    b.resize.nHeight = height;
    HRESULT hr = S_OK;
    EXPECT_EQ(ErrorOf([&] { b.BuildConversionGraph(); }, &hr),
              "The Mpeg-1 horizontal picture size and vertical picture size should be multiple of 16.\n"
              "Please, change pictures size and try again...");
    EXPECT_EQ(hr, E_FAIL);
    // The check has to come before the encoder is added, so the user gets this message and not a
    // failed connection.
    EXPECT_EQ(FindFilter(b.m_pGraph, "Video Codec"), nullptr);
  }
}

TEST_F(GraphFailure, Mp3WithoutAnAudioFormatForSonovert) {
  CRegisteredFilters registered;
  if (!ClassAvailable(CLSID_SonovertFilter) || !ClassAvailable(CLSID_SoundbalerFilter))
    GTEST_SKIP() << "filter libraries not registered: " << registered.output;
  CTestBuilder b;
  b.Conversion(Avi(), OUTPUT_MP3);
  b.job.pAudioFormat = nullptr;
  EXPECT_EQ(ErrorOf([&] { b.BuildConversionGraph(); }), "cannot find format for Audio Codec.");
  EXPECT_NE(FindFilter(b.m_pGraph, "Sonovert"), nullptr);  // added, never connected
}

}  // namespace
