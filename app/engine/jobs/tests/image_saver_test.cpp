// The snapshot saver and the folder image job, on media made at test time.
#include "folder_image_job.h"
#include "image_saver.h"
#include "job_test_support.h"
#include "media_engine.h"
#include "option_records.h"

#include <com/com.h>

#include <fstream>

using namespace jobtest;
namespace fs = std::filesystem;

namespace {

// Makes short solid-colour clips with ffmpeg, turns them into images, and reads the files back to
// check name, codec, size and centre colour. The ImageSaverTest cases drive a CImageSaver
// directly, while the FolderJobTest cases enter through CMediaEngine::RunImageJob. Most checks
// compare the whole listing of the output folder, so a leftover bitmap or temporary file fails a
// test just as a missing image does. Errors arrive as tag_ErrorDesk pointers, which the catching
// test deletes. CTestSaver only makes the protected snapshot name reachable.
class CTestSaver : public CImageSaver {
public:
  using CImageSaver::MakeSnapshotName;
};

// COM is initialised around each test because SaveSnapshot is called here without RunJob, which
// would otherwise do it for the thread.
class ImageSaverTest : public ::testing::Test {
protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }
  TempDir dir;
};

// Twelve steps either way absorb the loss from JPEG, MPEG and colour conversion: 200 accepts 188
// to 212. An unread pixel stays at -1 and still fails, since the smallest value expected here is
// 30, which accepts 18 to 42.
bool Near(int a, int b) { return a >= b - 12 && a <= b + 12; }

}  // namespace

// The base name comes from the source without its extension, then the range with two digits if it
// is not -1, then the clip with at least three. So clip 3 of range 2 gives talk_02_003, and clip
// 1000 simply grows to four digits. The snapshot name keeps .bmp whatever the format, because it
// names the bitmap that is converted afterwards.
TEST_F(ImageSaverTest, NamesFollowTheSourceTheClipAndTheRange) {
  struct Case {
    const char* format;
    long clip, range;
    const char* image;
    const char* snapshot;
  } cases[] = {
      {"BMP", 3, -1, "/out/talk003.bmp", "/out/talk003.bmp"},
      {"JPEG", 3, 2, "/out/talk_02_003.jpg", "/out/talk_02_003.bmp"},
      {"TIFF", 0, -1, "/out/talk000.tiff", "/out/talk000.bmp"},
      {"PNG", 12, 1, "/out/talk_01_012.png", "/out/talk_01_012.bmp"},
      {"GIF", 1000, -1, "/out/talk1000.gif", "/out/talk1000.bmp"},
  };
  for (const auto& c : cases) {
    // A destination with and without its closing slash must give the same path, with no doubled
    // separator.
    for (const char* destination : {"/out", "/out/"}) {
      tag_JobRequest job;
      job.strSource = "/media/talk.avi";
      job.strDestination = destination;
      job.strImageFormat = c.format;
      CTestSaver saver;
      saver.m_pJob = &job;
      EXPECT_EQ(saver.MakeImageFileName(c.clip, c.range), c.image) << c.format << " " << destination;
      EXPECT_EQ(saver.MakeSnapshotName(c.clip, c.range), c.snapshot) << c.format;
    }
  }
}

TEST_F(ImageSaverTest, SnapshotOfAWrittenClipInEveryFormat) {
  const std::string clip = dir.File("talk000.avi");
  ASSERT_TRUE(MakeClip(clip, 1, 200, 40, 40));
  struct Case {
    const char* format;
    const char* file;
    const char* codec;
  } cases[] = {
      {"BMP", "src_01_004.bmp", "bmp"},   {"GIF", "src_01_004.gif", "gif"}, {"JPEG", "src_01_004.jpg", "mjpeg"},
      {"PNG", "src_01_004.png", "png"},   {"TIFF", "src_01_004.tiff", "tiff"},
  };
  for (const auto& c : cases) {
    const std::string out = dir.File(std::string("out-") + c.format);
    fs::create_directory(out);
    tag_JobRequest job;
    // This path does not name the clip that is read; it only supplies the base name. Images called
    // src_01_004 rather than talk000 show that the name follows the job and the picture follows
    // the clip.
    job.strSource = "/elsewhere/src.mpg";
    job.strDestination = out;
    job.strImageFormat = c.format;
    job.nJpegQuality = 90;
    CImageSaver saver;
    saver.SaveSnapshot(clip, &job, 4, 0, 1);
    EXPECT_EQ(Listing(out), std::vector<std::string>{c.file}) << c.format;  // no bitmap left behind
    const ImageFacts f = ReadImage(out + "/" + c.file);
    EXPECT_EQ(f.codec, c.codec);
    EXPECT_EQ(f.width, 160);
    EXPECT_EQ(f.height, 120);
    EXPECT_TRUE(Near(f.r, 200) && Near(f.g, 40) && Near(f.b, 40)) << c.format << " " << f.r << "," << f.g << "," << f.b;
  }
  // Other decoders confirm that the files are well formed and not merely readable by ffmpeg. The
  // tools must be installed, as a command that cannot be found also makes Sh return false. The
  // paths depend on the out- folders that the loop above leaves in place.
  EXPECT_TRUE(Sh("giftext " + Quote(dir.File("out-GIF/src_01_004.gif")) + " >/dev/null"));
  EXPECT_TRUE(Sh("djpeg " + Quote(dir.File("out-JPEG/src_01_004.jpg")) + " >/dev/null"));
  EXPECT_TRUE(Sh("pngcheck -q " + Quote(dir.File("out-PNG/src_01_004.png"))));
  EXPECT_TRUE(Sh("tiffinfo " + Quote(dir.File("out-TIFF/src_01_004.tiff")) + " >/dev/null 2>&1"));
}

// The image settings win over the video resize, which wins over the clip's own size. With both
// switched on the result is 80 by 60, with only the video resize 96 by 64, and with neither the
// 160 by 120 that MakeClip uses by default.
TEST_F(ImageSaverTest, SnapshotSizeComesFromTheImageThenTheVideoResizeSettings) {
  const std::string clip = dir.File("c.avi");
  ASSERT_TRUE(MakeClip(clip, 1, 30, 180, 30));
  tag_ImageSettings image;
  tag_ResizeSettings resize;
  resize.nWidth = 96;
  resize.nHeight = 64;
  struct Case {
    LONG imageResize;
    BOOL videoResize;
    int width, height;
  } cases[] = {{1, TRUE, 80, 60}, {1, FALSE, 80, 60}, {0, TRUE, 96, 64}, {0, FALSE, 160, 120}};
  for (const auto& c : cases) {
    image.bResize = c.imageResize;
    image.nWidth = 80;
    image.nHeight = 60;
    // Each case writes c000.png, so a folder of its own keeps an image from the previous case from
    // passing as the new result.
    TempDir out;
    tag_JobRequest job;
    job.strSource = clip;
    job.strDestination = out.path;
    job.strImageFormat = "PNG";
    // The job holds plain pointers to these settings, so both records must outlive the
    // SaveSnapshot call.
    job.pImage = &image;
    job.pResize = &resize;
    job.bResize = c.videoResize;
    CImageSaver saver;
    saver.SaveSnapshot(clip, &job, 0, 0, -1);
    const ImageFacts f = ReadImage(out.File("c000.png"));
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
  }
}

TEST_F(ImageSaverTest, ReplacingKeepsTheOldImageUntilTheNewOneIsComplete) {
  const std::string clip = dir.File("c.avi");
  ASSERT_TRUE(MakeClip(clip, 1, 30, 30, 200));
  const std::string out = dir.File("out");
  fs::create_directory(out);
  // Plain text stands in for the older image; reading the mjpeg codec back afterwards proves that
  // the file was really replaced.
  std::ofstream(out + "/c000.jpg") << "old image";
  tag_JobRequest job;
  job.strSource = clip;
  job.strDestination = out;
  job.strImageFormat = "JPEG";
  job.nJpegQuality = 80;
  CImageSaver saver;
  saver.SaveSnapshot(clip, &job, 0, 0, -1);
  EXPECT_EQ(Listing(out), std::vector<std::string>{"c000.jpg"});
  EXPECT_EQ(ReadImage(out + "/c000.jpg").codec, "mjpeg");

  // A file without video gives no image and leaves the older one alone.
  const std::string audio = dir.File("a.wav");
  // The job still names c.avi as its source, so clip index 1 aims this snapshot at c001.jpg, where
  // the second older file waits.
  ASSERT_TRUE(MakeAudioOnly(audio, 1));
  std::ofstream(out + "/c001.jpg") << "old image";
  saver.SaveSnapshot(audio, &job, 1, 0, -1);
  std::ifstream in(out + "/c001.jpg");
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "old image");
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"c000.jpg", "c001.jpg"}));
}

// The message names c000.bmp although the job asks for PNG, because the bitmap step is the one
// that fails and it reports the name the bitmap would have.
TEST_F(ImageSaverTest, ADestinationThatCannotBeWrittenRaisesItsMessage) {
  const std::string clip = dir.File("c.avi");
  ASSERT_TRUE(MakeClip(clip, 1, 30, 30, 200));
  tag_JobRequest job;
  job.strSource = clip;
  job.strDestination = dir.File("missing/folder");
  job.strImageFormat = "PNG";
  CImageSaver saver;
  try {
    saver.SaveSnapshot(clip, &job, 0, 0, -1);
    FAIL() << "no error";
  } catch (tag_ErrorDesk* e) {
    EXPECT_EQ(e->text, "Cannot write bmp file (" + dir.File("missing/folder/c000.bmp") + ").");
    delete e;
  }
  // A file MediaDet cannot open gives nothing and no error.
  std::ofstream(dir.File("text.avi")) << "not media";
  // The destination is now a folder that exists, so the absence of an image can only come from the
  // unreadable clip. The same saver is used again after its failure.
  job.strDestination = dir.path;
  saver.SaveSnapshot(dir.File("text.avi"), &job, 0, 0, -1);
  EXPECT_FALSE(fs::exists(dir.File("c000.png")));
}

// ---------------------------------------------------------------- folder road

namespace {

// Runs the folder job over `media` into `out`. The job record is new for each Run, but the engine
// lives for the whole test, so settings changed on it carry over to later runs.
class FolderJobTest : public ::testing::Test {
protected:
  void SetUp() override {
    engine.m_nJpegQuality = 90;
    media = dir.File("media");
    out = dir.File("out");
    fs::create_directory(media);
    fs::create_directory(out);
  }
  void Run(const std::string& format, bool useFilter = false, const std::string& filter = "") {
    tag_JobRequest job;
    // Source 1 is what makes RunImageJob hand over to RunFolderImageJob; the folder, destination
    // and filter fields below belong to that road.
    job.nImageSource = 1;
    job.strMediaFolder = media;
    job.strImageDestination = out + "/";
    job.strImageFormat = format;
    job.bUseFileFilter = useFilter;
    job.strFileFilter = filter;
    engine.RunImageJob(job, nullptr);
  }
  TempDir dir;
  std::string media, out;
  CMediaEngine engine;
};

}  // namespace

TEST_F(FolderJobTest, OneImagePerMediaFileInEveryFormat) {
  ASSERT_TRUE(MakeClip(media + "/a.avi", 1, 200, 30, 30));
  ASSERT_TRUE(MakeClip(media + "/b.mpg", 1, 30, 200, 30, 160, 120, "mpeg1video", false));
  ASSERT_TRUE(MakeClip(media + "/c.mpeg", 1, 30, 30, 200, 160, 120, "mpeg1video", false));
  ASSERT_TRUE(MakeAudioOnly(media + "/d.avi", 1));
  std::ofstream(media + "/notes.txt") << "text";
  struct Case {
    const char* format;
    const char* ext;
  } cases[] = {{"BMP", "bmp"}, {"GIF", "gif"}, {"JPEG", "jpg"}, {"PNG", "png"}, {"TIFF", "tiff"}};
  for (const auto& c : cases) {
    fs::remove_all(out);
    fs::create_directory(out);
    // Planted where the image of the audio-only d.avi would go. It explains the d entry in the
    // listing below, while notes.txt must leave no trace there.
    std::ofstream(out + "/d." + std::string(c.ext)) << "older image of an audio file";
    Run(c.format);
    const std::string e = c.ext;
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"a." + e, "b." + e, "c." + e, "d." + e})) << c.format;
    const ImageFacts a = ReadImage(out + "/a." + e), b = ReadImage(out + "/b." + e), cc = ReadImage(out + "/c." + e);
    EXPECT_EQ(a.width, 160);
    EXPECT_EQ(a.height, 120);
    EXPECT_TRUE(Near(a.r, 200) && Near(a.g, 30)) << c.format;
    EXPECT_TRUE(Near(b.g, 200) && Near(b.r, 30)) << c.format;
    EXPECT_TRUE(Near(cc.b, 200) && Near(cc.g, 30)) << c.format;
    // 28 is the length in bytes of the planted text, so an unchanged size shows that nothing
    // replaced it.
    EXPECT_EQ(fs::file_size(out + "/d." + e), 28u);  // untouched
  }
}

TEST_F(FolderJobTest, FilterPatternAndTwoMediaFilesWithOneBaseName) {
  ASSERT_TRUE(MakeClip(media + "/a.avi", 1, 200, 30, 30));
  ASSERT_TRUE(MakeClip(media + "/a.mpg", 1, 30, 200, 30, 160, 120, "mpeg1video", false));
  ASSERT_TRUE(MakeClip(media + "/b.avi", 1, 30, 30, 200, 96, 64));
  // A folder with a media extension and a file that is not media both match the pattern, yet
  // neither may yield an image or stop the run.
  fs::create_directory(media + "/sub.avi");
  std::ofstream(media + "/junk.avi") << "not media";
  Run("PNG", true, "*.*");
  // The .mpg comes after the .avi in name order; its image keeps both.
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"a.png", "a_2.png", "b.png"}));
  // The colours tell which file got which name: red is a.avi under the plain name, green is a.mpg
  // under the numbered one.
  EXPECT_TRUE(Near(ReadImage(out + "/a.png").r, 200));
  EXPECT_TRUE(Near(ReadImage(out + "/a_2.png").g, 200));
  EXPECT_EQ(ReadImage(out + "/b.png").width, 96);

  // Without emptying the folder, the a images of the first run would still be in the listing and
  // hide what the narrower filter selects.
  fs::remove_all(out);
  fs::create_directory(out);
  Run("PNG", true, "b*");
  EXPECT_EQ(Listing(out), std::vector<std::string>{"b.png"});

  // Image settings' resize applies to every file.
  engine.m_imageSettings.bResize = 1;
  engine.m_imageSettings.nWidth = 40;
  engine.m_imageSettings.nHeight = 30;
  Run("BMP", true, "b.avi");
  // The clip is 96 by 64, so a width of 40 can only come from the engine's image settings.
  EXPECT_EQ(ReadImage(out + "/b.bmp").width, 40);
}

// A folder that does not exist must end the job without an exception, since one escaping Run would
// fail the test.
TEST_F(FolderJobTest, AMissingFolderMakesNothing) {
  media = dir.File("no-such-folder");
  Run("JPEG");
  EXPECT_TRUE(Listing(out).empty());
}

// Source 0 takes the other branch of RunImageJob, which reads strSource and strDestination instead
// of the folder fields. The expected text belongs to builds with SELVANE_HAVE_CONVERSION_JOB; the
// other branch throws its "not available" message.
TEST_F(FolderJobTest, ImagesFromASourceWithoutPicturesFailWithTheReasonAndWriteNothing) {
  const std::string audio = media + "/tone.wav";
  ASSERT_TRUE(MakeAudioOnly(audio, 1));
  tag_JobRequest job;
  job.nImageSource = 0;
  job.strSource = audio;
  job.strDestination = out + "/";
  job.strImageFormat = "PNG";
  try {
    engine.RunImageJob(job, nullptr);
    FAIL() << "no error";
  } catch (tag_ErrorDesk* e) {
    EXPECT_EQ(e->text, "The format media file don't contain video stream.");
    delete e;
  }
  EXPECT_TRUE(Listing(out).empty());
}
