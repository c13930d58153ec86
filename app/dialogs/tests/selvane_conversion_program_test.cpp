// Conversions of the program from a shell: headless, settings and the filter
// libraries in a registry store of the test's own, sources made with the
// ffmpeg tool (grey level 16 + 8 x the second, audio a slow ramp t/30), the
// outputs read back with ffprobe and ffmpeg.
#include "job_test_support.h"

#include <cmath>
#include <fstream>
#include <iterator>

using namespace jobtest;
namespace fs = std::filesystem;

namespace {

// Set in SetUp so that ExpectClip, a free function outside the fixture, can compare a clip with
// the source it was cut from.
std::string g_source;  // the source of the running test

// Binary mode keeps every byte as stored. A file that cannot be opened reads as an empty string,
// with no error raised.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every test starts with its own temporary folder, registry store and source. The order inside a
// test is StoreSettings, then Run, then the checks on `out`; Run also fills `err`, which the
// assertions print when a run fails.
class SelvaneConversionTest : public ::testing::Test {
protected:
  void SetUp() override {
    registry = dir.File("registry");
    fs::create_directory(registry);
    source = dir.File("src.avi");
    g_source = source;
    out = dir.File("out");
    // Both streams tell the time they come from. Second 0 has grey 16, second 12 has 16 + 8 * 12 =
    // 112 and the last second 208, while the audio ramp ends at 25 / 30 = 0.83 and so never clips.
    // At 25 frames a second the source has 625 pictures.
    ASSERT_TRUE(Sh("ffmpeg -nostdin -v error -y -f lavfi -i \"color=black:s=160x128:r=25:d=25,format=yuv420p,"
                   "geq=lum='16+8*floor(T)':cb=128:cr=128\" -f lavfi -i \"aevalsrc='t/30':s=22050:d=25\" "
                   "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p -c:a pcm_s16le " + Quote(source)));
    std::string libs;
    for (const char* name : {"stillpress", "resizer", "sonovert", "mux", "tintwell", "cadencer", "soundbaler"}) {
      const std::string lib = std::string(SELVANE_BUILD_ROOT) + "/lib/lib" + name + ".so";
      // A library that was not built is left out of the command, so the registration does not fail
      // on a path that does not exist.
      if (fs::exists(lib)) libs += " " + Quote(lib);
    }
    // The registration tool gets the same SELVANE_REGISTRY_DIR as Run gives the program. With
    // another store the program would not find the filters registered here.
    ASSERT_TRUE(Sh("SELVANE_REGISTRY_DIR=" + Quote(registry) + " " + Quote(std::string(SELVANE_BUILD_ROOT) + "/bin/regsvr") +
                   libs + " >/dev/null"));
  }
  // Rewrites the whole file, so nothing from an earlier call in the same test remains. The
  // caller's values come after the three defaults, and tests that set `Video` or `Image` again
  // rely on the later line winning. Every value passed in must end with its own line break.
  void StoreSettings(const std::string& values) {
    std::ofstream(registry + "/HKEY_CURRENT_USER.reg", std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Selvane\\Selvane]\r\n"
        << "\"Video\"=dword:00000001\r\n\"Audio\"=dword:00000001\r\n\"Image\"=dword:00000000\r\n" << values;
  }
  // Runs the program to its end and returns its exit code, or -1 if the shell itself was ended by
  // a signal. The display variables are removed so that no desktop session is needed. A run that
  // hangs is stopped after 250 seconds, and timeout then reports 124, which the tests see as a
  // failure.
  int Run(const std::vector<std::string>& args) {
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen SELVANE_REGISTRY_DIR=" +
                          Quote(registry) + " timeout 250 " + Quote(SELVANE_PROGRAM);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >/dev/null 2>" + Quote(dir.File("stderr.txt")) + " </dev/null";
    const int status = std::system(command.c_str());
    err = ReadAll(dir.File("stderr.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDir dir;
  std::string registry, source, out, err;
};

// With csv=p=0 ffprobe prints the bare values, one line per stream, each line ending in a newline.
// That is why the expected texts end in "\n".
std::string Probe(const std::string& file, const std::string& entries) {
  return Capture("ffprobe -v error -show_entries " + entries + " -of csv=p=0 " + Quote(file));
}

// Gives the grey of one pixel of the first picture, or of the picture at `at` seconds; a negative
// `at` means no seek. One byte per pixel at 160 wide puts offset 160 * 60 + 80 = 9680 at row 60,
// column 80, close to the middle. The result is -1 when too little was decoded to reach that
// pixel.
int FirstGrey(const std::string& file, double at = -1) {
  const std::string seek = at >= 0 ? " -ss " + std::to_string(at) : "";
  const std::string raw =
      Capture("ffmpeg -nostdin -v error" + seek + " -i " + Quote(file) + " -frames:v 1 -f rawvideo -pix_fmt gray -");
  return raw.size() > 160 * 60 + 80 ? static_cast<unsigned char>(raw[160 * 60 + 80]) : -1;
}

// Decodes the audio to 16-bit mono and returns the first sample. INT32_MIN lies outside the range
// of a sample, so a file without audio cannot pass for a quiet one.
int FirstSample(const std::string& file) {
  const std::string raw = Capture("ffmpeg -nostdin -v error -i " + Quote(file) + " -map 0:a:0 -ac 1 -f s16le -");
  if (raw.size() < 2) return INT32_MIN;
  // The bytes arrive low byte first. Without the casts to unsigned char a byte of 0x80 or more
  // would be sign-extended and spoil the other half.
  return static_cast<int16_t>(static_cast<unsigned char>(raw[0]) | (static_cast<unsigned char>(raw[1]) << 8));
}

// Text that is no number, such as the empty output for a missing file, gives 0.
double Duration(const std::string& file) { return std::atof(Probe(file, "format=duration").c_str()); }

// Checks that a clip holds the stretch of the source from `start` for `length` seconds. For start
// 10 and length 10 it expects 250 pictures, give or take one, and a first sample near 10 / 30 *
// 32767 = 10922. The ramp climbs about 1092 per second, so the tolerance of 60 allows a shift of
// roughly 55 ms.
void ExpectClip(const std::string& file, double start, double length) {
  SCOPED_TRACE(file);
  // The output has a line for each stream; only the first is looked at, so the video stream must
  // come before the audio.
  EXPECT_EQ(Probe(file, "stream=codec_type").substr(0, 5), "video");
  EXPECT_EQ(Capture("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 " + Quote(file)),
            "25/1\n");
  const int frames = std::atoi(Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                       "stream=nb_read_frames -of csv=p=0 " + Quote(file)).c_str());
  EXPECT_NEAR(frames, length * 25, 1);
  // The source is read in the same way as the clip, so no absolute grey level has to be known. The
  // tolerance of 6 is below the step of 8 between seconds.
  EXPECT_NEAR(FirstGrey(file), FirstGrey(g_source, start), 6);
  EXPECT_NEAR(FirstSample(file), start / 30 * 32767, 60);
  // Decodes the entire clip and throws the result away. At this log level ffmpeg prints only
  // errors, so an empty text means the file decodes to its end without complaint.
  EXPECT_EQ(Capture("ffmpeg -nostdin -v error -i " + Quote(file) + " -f null - 2>&1"), "");
}

}  // namespace

// 25 seconds cut every 10 (0x0a) give clips of 10, 10 and 5 seconds. With `Exactly` set the short
// remainder is dropped and two files are left.
TEST_F(SelvaneConversionTest, AviSplitEveryTenSeconds) {
  StoreSettings("\"OutputExtension\"=dword:00000000\r\n\"IsSplit\"=dword:00000001\r\n\"Interval\"=dword:0000000a\r\n");
  ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"src000.avi", "src001.avi", "src002.avi"}));
  ExpectClip(out + "/src000.avi", 0, 10);
  ExpectClip(out + "/src001.avi", 10, 10);
  ExpectClip(out + "/src002.avi", 20, 5);

  // Without this the src002.avi of the first run would still be listed after the second.
  fs::remove_all(out);
  StoreSettings("\"OutputExtension\"=dword:00000000\r\n\"IsSplit\"=dword:00000001\r\n\"Interval\"=dword:0000000a\r\n"
                "\"Exactly\"=dword:00000001\r\n");
  ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"src000.avi", "src001.avi"}));
}

// The two ranges last 3 and 8 seconds. The first number in a file name counts the ranges and the
// second counts the clips over the whole job, so the second range begins with 001 and not with
// 000.
TEST_F(SelvaneConversionTest, RangesFileAndWavPerClip) {
  std::ofstream(dir.File("ranges.txt")) << "0:0:2.0-0:0:5.0\r\n0:0:12.0-0:0:20.0\r\n";
  StoreSettings("\"OutputExtension\"=dword:00000000\r\n\"Point\"=dword:00000001\r\n\"ZoneFile\"=\"" +
                dir.File("ranges.txt") + "\"\r\n");
  ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"src_00_000.avi", "src_01_001.avi"}));
  ExpectClip(out + "/src_00_000.avi", 2, 3);
  ExpectClip(out + "/src_01_001.avi", 12, 8);

  fs::remove_all(out);
  StoreSettings("\"OutputExtension\"=dword:00000002\r\n\"Point\"=dword:00000001\r\n\"ZoneFile\"=\"" +
                dir.File("ranges.txt") + "\"\r\n");
  ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"src_00_000.wav", "src_01_001.wav"}));
  EXPECT_NEAR(Duration(out + "/src_00_000.wav"), 3.0, 0.05);
  EXPECT_NEAR(Duration(out + "/src_01_001.wav"), 8.0, 0.05);
  // The second clip starts at second 12, where the ramp stands at 12 / 30 * 32767, about 13107.
  EXPECT_NEAR(FirstSample(out + "/src_01_001.wav"), 12.0 / 30 * 32767, 60);
}

TEST_F(SelvaneConversionTest, ADestinationThatCannotBeWrittenGivesItsMessage) {
  // A folder of that name makes opening the file for writing fail even for root, whom missing
  // write permissions would not stop.
  fs::create_directories(out + "/src000.avi");  // a folder where the clip file belongs
  StoreSettings("\"OutputExtension\"=dword:00000000\r\n");
  EXPECT_NE(Run({"-M", source, "-D", out}), 0);
  EXPECT_NE(err.find("Could not open file to write. or for writing."), std::string::npos) << err;
}

TEST_F(SelvaneConversionTest, Mp3AndMpeg1PerClip) {
  StoreSettings("\"OutputExtension\"=dword:00000001\r\n\"IsSplit\"=dword:00000001\r\n\"Interval\"=dword:0000000a\r\n");
  ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"src000.mp3", "src001.mp3", "src002.mp3"}));
  EXPECT_EQ(Probe(out + "/src000.mp3", "stream=codec_name"), "mp3\n");
  // MP3 is stored in whole frames and encoders add padding, so the lengths get a wider tolerance
  // than those of the WAV clips.
  EXPECT_NEAR(Duration(out + "/src001.mp3"), 10.0, 0.2);
  EXPECT_NEAR(Duration(out + "/src002.mp3"), 5.0, 0.2);

  fs::remove_all(out);
  // Output kind 0x0b is 11, MPEG-1.
  StoreSettings("\"OutputExtension\"=dword:0000000b\r\n\"IsSplit\"=dword:00000001\r\n\"Interval\"=dword:0000000a\r\n");
  ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"src000.mpg", "src001.mpg", "src002.mpg"}));
  for (const auto& f : Listing(out)) {
    // Searches the text instead of comparing it, since the codec names of all streams are listed
    // and their order does not matter here.
    EXPECT_NE(Probe(out + "/" + f, "stream=codec_name").find("mpeg1video"), std::string::npos) << f;
    EXPECT_EQ(Capture("ffmpeg -nostdin -v error -i " + Quote(out + "/" + f) + " -f null - 2>&1"), "") << f;
  }
  EXPECT_NEAR(Duration(out + "/src001.mpg"), 10.0, 0.3);
}

TEST_F(SelvaneConversionTest, ImagesPerClipFromTheSource) {
  // Pairs each output kind with its file extension and the codec name ffprobe reports; a JPEG file
  // is reported as mjpeg.
  struct Case {
    int kind;
    const char* ext;
    const char* codec;
  } cases[] = {{3, "bmp", "bmp"}, {4, "gif", "gif"}, {5, "jpg", "mjpeg"}, {6, "tiff", "tiff"}, {7, "png", "png"}};
  for (const auto& c : cases) {
    fs::remove_all(out);
    // The kind is appended as the last of eight hex digits, which works only while it is a single
    // digit.
    StoreSettings("\"OutputExtension\"=dword:0000000" + std::to_string(c.kind) +
                  "\r\n\"IsSplit\"=dword:00000001\r\n\"Interval\"=dword:0000000a\r\n\"Quality\"=dword:0000005a\r\n");
    ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
    const std::string e = c.ext;
    ASSERT_EQ(Listing(out), (std::vector<std::string>{"src000." + e, "src001." + e, "src002." + e})) << c.kind;
    for (int i = 0; i < 3; ++i) {
      const std::string file = out + "/src00" + std::to_string(i) + "." + e;
      const ImageFacts f = ReadImage(file);
      EXPECT_EQ(f.codec, c.codec);
      EXPECT_EQ(f.width, 160);
      EXPECT_EQ(f.height, 128);
      // Image i must show the picture at the start of clip i. The starts lie 10 seconds and thus
      // about 80 grey levels apart, so a tolerance of 8 still tells the clips apart.
      EXPECT_NEAR(FirstGrey(file), FirstGrey(g_source, 10.0 * i), 8) << file;
    }
  }
}

TEST_F(SelvaneConversionTest, ASourceThatYieldsNoPictureLeavesNoEmptyImage) {
  // Only the first hundredth of an uncompressed AVI: no whole frame in it.
  const std::string raw = dir.File("raw.avi");
  ASSERT_TRUE(Sh("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -c:v rawvideo "
                 "-pix_fmt bgr24 " + Quote(raw)));
  const std::string bytes = ReadAll(raw);
  // A picture takes 160 * 120 * 3 = 57600 bytes and the 50 pictures about 2.9 MB, so a hundredth
  // is some 29 KB, about half a picture.
  std::ofstream(dir.File("cut.avi"), std::ios::binary) << bytes.substr(0, bytes.size() / 100);
  StoreSettings("\"OutputExtension\"=dword:00000005\r\n");
  // The exit code is not checked, because the rule under test is only that no file of zero bytes
  // is left. An empty folder passes as well.
  Run({"-M", dir.File("cut.avi"), "-D", out});
  for (const auto& f : Listing(out)) EXPECT_GT(fs::file_size(out + "/" + f), 0u) << f;
}

TEST_F(SelvaneConversionTest, WavForEachPcmSetting) {
  // The numbers are choices from the settings and not plain values: rate 1 gives 8000 Hz and rate
  // 9 gives 48000 Hz, while 0 keeps what the source has. Each case changes at most one of the
  // three, so a failure points at its setting.
  struct Case {
    int rate, channels, precision;
    const char* expected;  // codec, rate, channels as ffprobe prints them
  } cases[] = {
      {0, 0, 0, "pcm_s16le,22050,1\n"}, {1, 0, 0, "pcm_s16le,8000,1\n"}, {9, 0, 0, "pcm_s16le,48000,1\n"},
      {0, 2, 0, "pcm_s16le,22050,2\n"}, {0, 0, 1, "pcm_u8,22050,1\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(out);
    char values[256];
    // The text comes to 209 characters. snprintf would silently cut off anything beyond the
    // buffer, so more settings need a larger one.
    std::snprintf(values, sizeof values,
                  "\"OutputExtension\"=dword:00000002\r\n\"Video\"=dword:00000000\r\n\"pcm_SamplingRate\"=dword:%08x\r\n"
                  "\"pcm_Channell\"=dword:%08x\r\n\"pcm_Precision\"=dword:%08x\r\n\"IsSplit\"=dword:00000001\r\n"
                  "\"Interval\"=dword:0000000a\r\n",
                  c.rate, c.channels, c.precision);
    StoreSettings(values);
    ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
    ASSERT_EQ(Listing(out), (std::vector<std::string>{"src000.wav", "src001.wav", "src002.wav"}));
    EXPECT_EQ(Probe(out + "/src001.wav", "stream=codec_name,sample_rate,channels"), c.expected) << c.rate << c.channels << c.precision;
    EXPECT_NEAR(Duration(out + "/src001.wav"), 10.0, 0.05);
    EXPECT_NEAR(Duration(out + "/src002.wav"), 5.0, 0.05);
  }
}

TEST_F(SelvaneConversionTest, AThumbnailPerClipFromTheSourceWhileConverting) {
  StoreSettings("\"OutputExtension\"=dword:00000000\r\n\"IsSplit\"=dword:00000001\r\n\"Interval\"=dword:0000000a\r\n"
                "\"Image\"=dword:00000001\r\n\"ImaFromSource\"=dword:00000001\r\n\"ImageType\"=\"PNG\"\r\n");
  ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
  // Each clip gets an image with the same base name beside it, so six files are expected.
  EXPECT_EQ(Listing(out), (std::vector<std::string>{"src000.avi", "src000.png", "src001.avi", "src001.png",
                                                    "src002.avi", "src002.png"}));
  for (int i = 0; i < 3; ++i) {
    const std::string png = out + "/src00" + std::to_string(i) + ".png";
    EXPECT_EQ(ReadImage(png).codec, "png");
    EXPECT_NEAR(FirstGrey(png), FirstGrey(g_source, 10.0 * i), 8) << png;
  }
}

TEST_F(SelvaneConversionTest, AviWithAVideoCompressorAndACompressedAudioCodec) {
  StoreSettings("\"OutputExtension\"=dword:00000000\r\n\"IsSplit\"=dword:00000001\r\n\"Interval\"=dword:0000000a\r\n"
                "\"VideoCompressor\"=\"Motion JPEG\"\r\n\"AudioCompressor\"=\"IMA ADPCM\"\r\n");
  ASSERT_EQ(Run({"-M", source, "-D", out}), 0) << err;
  ASSERT_EQ(Listing(out), (std::vector<std::string>{"src000.avi", "src001.avi", "src002.avi"}));
  for (int i = 0; i < 3; ++i) {
    const std::string file = out + "/src00" + std::to_string(i) + ".avi";
    SCOPED_TRACE(file);
    // ffprobe prints the fields in its own order, codec name before codec type, whatever order was
    // asked for. The comparison also fixes the number of streams at two, video first.
    EXPECT_EQ(Probe(file, "stream=codec_type,codec_name"), "mjpeg,video\nadpcm_ima_wav,audio\n");
    const int frames = std::atoi(Capture("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                         "stream=nb_read_frames -of csv=p=0 " + Quote(file)).c_str());
    // The last clip has the remaining 5 seconds, 5 * 25 = 125 pictures; the others have 250.
    EXPECT_NEAR(frames, i == 2 ? 125 : 250, 1);
    EXPECT_NEAR(FirstGrey(file), FirstGrey(g_source, 10.0 * i), 6);
    EXPECT_EQ(Capture("ffmpeg -nostdin -v error -i " + Quote(file) + " -f null - 2>&1"), "");
  }
}
