// The image codecs, checked end to end: bitmaps made by the ffmpeg tool (and a
// hand-made 4-bit one) are loaded, saved by each encoder and read back by
// independent readers.
#include <gdiplus/gdiplus.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <dirent.h>
#include <unistd.h>
#include <vector>

using namespace Gdiplus;

namespace {

// Drives the flat GDI+ calls from outside: pictures are made on disk, loaded, saved and then
// judged by command-line tools and by Pillow, so a writer's mistake cannot be hidden by a matching
// reader. Shell runs those tools, Decode turns any picture into plain RGB bytes, and Psnr and
// MaxDiff compare two such results. The fixture gives each of its tests a temporary folder and a
// started library. The start-up test stands outside the fixture, because it needs the library not
// yet started. Wide copies byte by byte, which is right for ASCII paths.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Runs a command through the shell and returns stdout and stderr mixed, so error text can be
// searched or shown in a failed check. A command killed by a signal gives status -1. If popen
// itself fails, status is left untouched, which is why callers start it at 1.
std::string Shell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  std::FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Picks the first interpreter that can import Pillow and gives an empty string when there is none.
// The static is filled on the first call, so the probing costs two processes at most per run.
std::string Python() {
  static const std::string py = [] {
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
      int rc = 1;
      Shell(std::string(candidate) + " -c 'import PIL'", &rc);
      if (rc == 0) return std::string(candidate);
    }
    return std::string();
  }();
  return py;
}

// A file that cannot be opened gives an empty vector, so callers check the size before they index.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

// Pixels as Pillow decodes them: "W H" and then R, G, B bytes, top row first.
struct Pixels {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
};
// Pillow writes the raw bytes to a side file and prints only the size, which keeps binary data out
// of the text that Shell captures. On failure rgb stays empty.
Pixels Decode(const std::string& path) {
  Pixels px;
  std::string raw = path + ".rgb";
  // The script uses single quotes only, since it is passed to the shell inside double quotes.
  std::string script = "import sys; from PIL import Image; im=Image.open(sys.argv[1]).convert('RGB'); "
                       "open(sys.argv[2],'wb').write(im.tobytes()); print(im.size[0], im.size[1])";
  int rc = 1;
  std::string out = Shell(Python() + " -c \"" + script + "\" '" + path + "' '" + raw + "'", &rc);
  if (rc != 0 || std::sscanf(out.c_str(), "%d %d", &px.w, &px.h) != 2) return px;
  px.rgb = ReadFile(raw);
  std::remove(raw.c_str());
  return px;
}

// Peak signal-to-noise ratio in decibels; higher is closer. If every byte is off by 1, mse is 1
// and the result is 10 * log10(65025), about 48.1. Equal pictures would divide by zero, so they
// get 99. Both pictures must have the same number of bytes, because a's size bounds the loop.
double Psnr(const Pixels& a, const Pixels& b) {
  double se = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    double d = double(a.rgb[i]) - double(b.rgb[i]);
    se += d * d;
  }
  double mse = se / double(a.rgb.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The largest difference in a single channel of a single pixel. The casts to int come before the
// subtraction, and b must hold at least as many bytes as a.
int MaxDiff(const Pixels& a, const Pixels& b) {
  int m = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) m = std::max(m, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
  return m;
}

// Start-up and shutdown are paired around each test, so the library's start count is back where it
// was when the next one begins. Images must be disposed inside the test, before TearDown shuts the
// library down.
class GdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/gdiplus_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token_, &input, nullptr), Ok);
  }
  void TearDown() override {
    GdiplusShutdown(token_);
    Shell("rm -rf '" + dir_ + "'");
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A test picture from the ffmpeg tool, 321 pixels wide so BMP rows need padding.
  std::string MakeBmp(const std::string& name, const std::string& pixFmt, const std::string& source) {
    std::string path = Path(name);
    int rc = 1;
    // The lavfi sources generate frames without end; -frames:v 1 stops after the first. A failure
    // is only an EXPECT, because a function that returns a value cannot use ASSERT.
    std::string out = Shell("ffmpeg -v error -y -f lavfi -i '" + source + "' -frames:v 1 -pix_fmt " + pixFmt +
                              " '" + path + "'",
                          &rc);
    EXPECT_EQ(rc, 0) << out;
    return path;
  }

  // The caller owns the image and must pass it to GdipDisposeImage. After a failed load the result
  // is normally still null, so tests assert on it before going on.
  GpImage* Load(const std::string& path) {
    GpImage* image = nullptr;
    std::u16string w = Wide(path);
    EXPECT_EQ(GdipLoadImageFromFile(reinterpret_cast<const WCHAR*>(w.c_str()), &image), Ok) << path;
    return image;
  }
  Status Save(GpImage* image, const std::string& path, const CLSID& clsid, const EncoderParameters* params = nullptr) {
    std::u16string w = Wide(path);
    return GdipSaveImageToFile(image, reinterpret_cast<const WCHAR*>(w.c_str()), &clsid, params);
  }
  // Value holds the address of the by-value argument quality, which is valid only until this
  // function returns; the save has to read it during the call.
  Status SaveJpeg(GpImage* image, const std::string& path, LONG quality) {
    EncoderParameters params;
    params.Count = 1;
    params.Parameter[0].Guid = EncoderQuality;
    params.Parameter[0].Type = EncoderParameterValueTypeLong;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Value = &quality;
    return Save(image, path, CLSID_JpegEncoder, &params);
  }

  std::string dir_;
  ULONG_PTR token_ = 0;
};

// Keeps the low byte of each character, which is correct for ASCII text only. A null pointer gives
// an empty string.
std::string ToUtf8(const WCHAR* w) {
  std::string s;
  for (; w && *w; ++w) s += static_cast<char>(*w);
  return s;
}

// Needs a process in which no start-up is outstanding: the first and last checks expect
// GdiplusNotInitialized.
TEST(GdiplusStartupTest, CountedAcrossThreadsAndVersionChecked) {
  UINT num = 0, size = 0;
  EXPECT_EQ(GdipGetImageEncodersSize(&num, &size), GdiplusNotInitialized);

  GdiplusStartupInput bad;
  // The interface version is checked before anything starts, so this refused call adds no start to
  // be undone later.
  bad.GdiplusVersion = 7;
  ULONG_PTR token = 0;
  EXPECT_EQ(GdiplusStartup(&token, &bad, nullptr), UnsupportedGdiplusVersion);
  // Asking to suppress the background thread requires an output structure for the hook functions;
  // here it is null, so the call is refused.
  GdiplusStartupInput noThread(nullptr, TRUE, FALSE);
  EXPECT_EQ(GdiplusStartup(&token, &noThread, nullptr), InvalidParameter);

  GdiplusStartupInput input;
  ULONG_PTR outer = 0, inner = 0;
  ASSERT_EQ(GdiplusStartup(&outer, &input, nullptr), Ok);
  ASSERT_EQ(GdiplusStartup(&inner, &input, nullptr), Ok);
  EXPECT_NE(outer, inner);
  // Two starts are open, and one is closed twice. If the repeat were counted, the total would fall
  // to zero and the next query would fail although outer is still open.
  GdiplusShutdown(inner);
  GdiplusShutdown(inner);  // a second shutdown of the same token changes nothing
  EXPECT_EQ(GdipGetImageEncodersSize(&num, &size), Ok);

  // Eight threads make 500 balanced start and shutdown pairs each, 4000 in all, while outer stays
  // open. A lost count would show afterwards: too low and the library is already down, too high
  // and it survives the shutdown of outer.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        ULONG_PTR tk = 0;
        GdiplusStartupInput in;
        if (GdiplusStartup(&tk, &in, nullptr) == Ok) GdiplusShutdown(tk);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(GdipGetImageEncodersSize(&num, &size), Ok);
  GdiplusShutdown(outer);
  EXPECT_EQ(GdipGetImageEncodersSize(&num, &size), GdiplusNotInitialized);
}

TEST_F(GdiplusTest, EncoderListInOrderWithStandardIdentifiers) {
  UINT num = 0, size = 0;
  ASSERT_EQ(GdipGetImageEncodersSize(&num, &size), Ok);
  ASSERT_EQ(num, 5u);
  // size covers the array of structures and the strings they point to, so it is larger than num *
  // sizeof(ImageCodecInfo).
  std::vector<BYTE> buffer(size);
  ImageCodecInfo* info = reinterpret_cast<ImageCodecInfo*>(buffer.data());
  // Both numbers must match what the size query gave: one byte too few or one entry too few is an
  // error, not a shortened list.
  EXPECT_EQ(GdipGetImageEncoders(num, size - 1, info), GenericError);
  EXPECT_EQ(GdipGetImageEncoders(num - 1, size, info), GenericError);
  ASSERT_EQ(GdipGetImageEncoders(num, size, info), Ok);

  struct Expected {
    const char* description;
    const char* mime;
    CLSID clsid;
    GUID format;
  };
  const Expected expected[] = {
      {"BMP", "image/bmp", CLSID_BmpEncoder, ImageFormatBMP},
      {"JPEG", "image/jpeg", CLSID_JpegEncoder, ImageFormatJPEG},
      {"GIF", "image/gif", CLSID_GifEncoder, ImageFormatGIF},
      {"TIFF", "image/tiff", CLSID_TiffEncoder, ImageFormatTIFF},
      {"PNG", "image/png", CLSID_PngEncoder, ImageFormatPNG},
  };
  for (UINT i = 0; i < num; ++i) {
    EXPECT_EQ(ToUtf8(info[i].FormatDescription), expected[i].description);
    EXPECT_EQ(ToUtf8(info[i].MimeType), expected[i].mime);
    EXPECT_TRUE(info[i].Clsid == expected[i].clsid) << i;
    EXPECT_TRUE(info[i].FormatID == expected[i].format) << i;
    EXPECT_TRUE(info[i].Flags & ImageCodecFlagsEncoder);
    // The texts live inside the caller's one block.
    const BYTE* at = reinterpret_cast<const BYTE*>(info[i].MimeType);
    // Strings inside the block mean that freeing the buffer frees everything, and that the
    // pointers die with it.
    EXPECT_TRUE(at >= buffer.data() && at < buffer.data() + size);
  }
  // The identifiers are the well-known ones.
  EXPECT_EQ(CLSID_JpegEncoder.Data1, 0x557cf401u);
  EXPECT_EQ(CLSID_TiffEncoder.Data1, 0x557cf405u);
  EXPECT_EQ(CLSID_PngEncoder.Data1, 0x557cf406u);
}

// A 4-bit palette bitmap, 5 x 3, bottom-up, rows padded to 4 bytes.
std::string WriteFourBitBmp(const std::string& path) {
  // Index 0 is red, 1 green, 2 blue and 3 white, once the B, G, R order is taken into account.
  const unsigned char pal[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};  // B, G, R
  // File header 14, info header 40, 16 palette entries of 4 bytes, 3 rows of 4 bytes: 130 bytes.
  // The zero fill supplies the row padding, the unused palette entries and the header fields not
  // set below, among them compression 0, meaning none.
  std::vector<unsigned char> f(14 + 40 + 16 * 4 + 3 * 4, 0);
  // Stores little-endian whatever the host's byte order: 118 becomes 76 00 00 00 in hex.
  auto put32 = [&f](size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF;
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, f.size());
  // Pixel data begins at 14 + 40 + 64 = 118, the base of the row writes below.
  put32(10, 14 + 40 + 64);
  put32(14, 40);
  put32(18, 5);
  // A positive height marks the rows as stored bottom-up.
  put32(22, 3);
  f[26] = 1;
  f[28] = 4;
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) f[54 + 4 * i + c] = pal[i][c];
  // bottom row: indices 0 1 2 3 0; middle: 1 1 1 1 1; top: 3 2 1 0 3
  const unsigned char rows[3][3] = {{0x01, 0x23, 0x00}, {0x11, 0x11, 0x10}, {0x32, 0x10, 0x30}};
  // Five 4-bit pixels need 20 bits, so 3 bytes are used and the fourth is padding. The high nibble
  // is the left pixel: 0x01 0x23 0x00 reads 0 1 2 3 0, and the last nibble is ignored. The top row
  // lands at 118 + 8 = 126.
  for (int r = 0; r < 3; ++r)
    for (int b = 0; b < 3; ++b) f[118 + 4 * r + b] = rows[r][b];
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
  return path;
}

TEST_F(GdiplusTest, EveryEncoderWritesWhatIndependentReadersAccept) {
  ASSERT_FALSE(Python().empty()) << "Pillow is needed";
  struct Source {
    std::string path;
    bool fewColours;  // 256 colours at most, so GIF keeps them exactly
  };
  // The three sources cover 24, 8 and 4 bits per pixel. Their rows take 963, 203 and 3 bytes, so
  // each needs one byte of padding and a reader that ignores the stride would skew the picture.
  const std::vector<Source> sources = {
      {MakeBmp("rgb24.bmp", "bgr24", "testsrc=size=321x241:rate=1"), false},
      {MakeBmp("pal8.bmp", "pal8", "smptebars=size=203x77:rate=1"), true},
      {WriteFourBitBmp(Path("four.bmp")), true},
  };
  for (const Source& src : sources) {
    SCOPED_TRACE(src.path);
    Pixels original = Decode(src.path);
    ASSERT_GT(original.w, 0);
    GpImage* image = Load(src.path);
    ASSERT_NE(image, nullptr);

    std::string bmp = src.path + ".out.bmp", jpg = src.path + ".jpg", gif = src.path + ".gif",
                tif = src.path + ".tif", png = src.path + ".png";
    ASSERT_EQ(Save(image, bmp, CLSID_BmpEncoder), Ok);
    ASSERT_EQ(SaveJpeg(image, jpg, 95), Ok);
    ASSERT_EQ(Save(image, gif, CLSID_GifEncoder), Ok);
    ASSERT_EQ(Save(image, tif, CLSID_TiffEncoder), Ok);
    ASSERT_EQ(Save(image, png, CLSID_PngEncoder), Ok);
    // Disposed before the checks start, so what follows depends on the files alone.
    EXPECT_EQ(GdipDisposeImage(image), Ok);

    int rc = 1;
    std::string out = Shell("djpeg -outfile /dev/null '" + jpg + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    out = Shell("pngcheck '" + png + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    out = Shell("tiffinfo '" + tif + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Image Width: " + std::to_string(original.w)), std::string::npos) << out;
    // Matches both "Error" and "error"; stderr is part of out.
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    out = Shell("giftext '" + gif + "'", &rc);
    EXPECT_EQ(rc, 0) << out;
    out = Shell("ffmpeg -v error -i '" + gif + "' -f null -", &rc);
    EXPECT_EQ(rc, 0);
    // With -v error ffmpeg prints nothing but errors, so empty output means the GIF decoded
    // without complaint.
    EXPECT_EQ(out, "");

    for (const std::string& lossless : {bmp, png, tif}) {
      Pixels back = Decode(lossless);
      EXPECT_EQ(back.w, original.w);
      EXPECT_EQ(back.h, original.h);
      // Exact equality also catches swapped red and blue, flipped rows and padding bytes taken for
      // pixels.
      EXPECT_TRUE(back.rgb == original.rgb) << lossless;
    }
    Pixels g = Decode(gif);
    ASSERT_EQ(g.rgb.size(), original.rgb.size());
    // A GIF palette holds 256 colours, so the two small-palette sources must survive unchanged;
    // the 24-bit one is reduced and only has to stay near.
    if (src.fewColours)
      EXPECT_TRUE(g.rgb == original.rgb);
    else
      EXPECT_LE(MaxDiff(g, original), 26);  // nearest colour of the cube
    Pixels j = Decode(jpg);
    ASSERT_EQ(j.rgb.size(), original.rgb.size());
    // Sharp synthetic colour edges lose much to 4:2:0 chroma; the smooth
    // picture of the quality test holds the tighter bound.
    if (original.w > 16) {
      // 20 dB allows a mean squared error of about 650, a typical error near 25 per channel. The 5
      // x 3 bitmap is left out: its neighbouring pixels have strongly different colours that share
      // chroma samples.
      EXPECT_GT(Psnr(j, original), 20.0);
    }
  }
}

// One image is saved at four qualities, both ends of the range included, then sizes and closeness
// to the source are compared.
TEST_F(GdiplusTest, JpegQualityChangesSizeAndFidelity) {
  std::string src = MakeBmp("photo.bmp", "bgr24", "gradients=size=320x240:rate=1");
  GpImage* image = Load(src);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(SaveJpeg(image, Path("q10.jpg"), 10), Ok);
  ASSERT_EQ(SaveJpeg(image, Path("q95.jpg"), 95), Ok);
  ASSERT_EQ(SaveJpeg(image, Path("q0.jpg"), 0), Ok);
  ASSERT_EQ(SaveJpeg(image, Path("q100.jpg"), 100), Ok);
  GdipDisposeImage(image);
  size_t s10 = ReadFile(Path("q10.jpg")).size(), s95 = ReadFile(Path("q95.jpg")).size();
  EXPECT_LT(s10, s95);
  // Equality is allowed here, as the two lowest settings may give files of the same size.
  EXPECT_LE(ReadFile(Path("q0.jpg")).size(), s10);
  EXPECT_GT(ReadFile(Path("q100.jpg")).size(), s95);
  Pixels original = Decode(src);
  // 40 dB corresponds to a mean squared error of about 6.5.
  EXPECT_GT(Psnr(Decode(Path("q95.jpg")), original), 40.0);
  EXPECT_GT(Psnr(Decode(Path("q95.jpg")), original), Psnr(Decode(Path("q10.jpg")), original));
}

TEST_F(GdiplusTest, FormatFollowsEncoderNotFileName) {
  GpImage* image = Load(MakeBmp("a.bmp", "bgr24", "testsrc=size=64x48:rate=1"));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(SaveJpeg(image, Path("looks.png"), 80), Ok);
  ASSERT_EQ(Save(image, Path("looks.jpg"), CLSID_PngEncoder), Ok);
  GdipDisposeImage(image);
  auto jpg = ReadFile(Path("looks.png"));
  auto png = ReadFile(Path("looks.jpg"));
  ASSERT_GT(jpg.size(), 3u);
  // FF D8 is the JPEG start-of-image marker. A PNG has the letters PNG from its second byte, hence
  // index 1 below.
  EXPECT_EQ(jpg[0], 0xFF);
  EXPECT_EQ(jpg[1], 0xD8);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ(png[2], 'N');
}

// The refused calls all aim at this test's folder, so the listing at the end shows whether one of
// them left something behind.
TEST_F(GdiplusTest, FailuresReturnRealStatusAndLeaveNoFile) {
  GpImage* image = nullptr;
  std::u16string missing = Wide(Path("missing.bmp"));
  EXPECT_EQ(GdipLoadImageFromFile(reinterpret_cast<const WCHAR*>(missing.c_str()), &image), FileNotFound);
  EXPECT_EQ(image, nullptr);

  // At 63 characters the text is longer than the 54 bytes of BMP headers, so the file is not
  // merely too short to hold them.
  std::ofstream(Path("text.bmp")) << "not a bitmap at all, just some words that go on for a while....";
  std::u16string text = Wide(Path("text.bmp"));
  EXPECT_EQ(GdipLoadImageFromFile(reinterpret_cast<const WCHAR*>(text.c_str()), &image), UnknownImageFormat);

  std::string good = MakeBmp("good.bmp", "bgr24", "testsrc=size=64x48:rate=1");
  auto bytes = ReadFile(good);
  // Half of the file keeps the headers whole but less than half of the 64 * 48 * 3 = 9216 pixel
  // bytes they announce.
  std::ofstream(Path("short.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2);
  std::u16string shortened = Wide(Path("short.bmp"));
  EXPECT_EQ(GdipLoadImageFromFile(reinterpret_cast<const WCHAR*>(shortened.c_str()), &image), InvalidParameter);
  EXPECT_EQ(GdipLoadImageFromFile(nullptr, &image), InvalidParameter);

  image = Load(good);
  ASSERT_NE(image, nullptr);
  // The image no longer needs its file.
  ASSERT_EQ(unlink(good.c_str()), 0);
  EXPECT_EQ(Save(image, Path("x.img"), GUID_NULL), InvalidParameter);
  // 101 and -1 lie just outside the range whose ends, 0 and 100, the quality test accepts.
  EXPECT_EQ(SaveJpeg(image, Path("x101.jpg"), 101), InvalidParameter);
  EXPECT_EQ(SaveJpeg(image, Path("xneg.jpg"), -1), InvalidParameter);
  LONG q = 50;
  EncoderParameters params{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &q}}};
  // Quality is a JPEG parameter; the PNG encoder must refuse it instead of ignoring it.
  EXPECT_EQ(Save(image, Path("q.png"), CLSID_PngEncoder, &params), InvalidParameter);
  // The same value declared as a short must be refused even by the JPEG encoder, which expects a
  // long.
  params.Parameter[0].Type = EncoderParameterValueTypeShort;
  EXPECT_EQ(Save(image, Path("short.jpg"), CLSID_JpegEncoder, &params), InvalidParameter);
  EXPECT_EQ(Save(image, Path("no/such/folder/x.png"), CLSID_PngEncoder), FileNotFound);
  EXPECT_EQ(Save(image, Path("fine.bmp"), CLSID_BmpEncoder), Ok);
  EXPECT_EQ(GdipDisposeImage(image), Ok);
  EXPECT_EQ(GdipDisposeImage(nullptr), InvalidParameter);

  // Only the one successful save and the inputs are in the folder: no partial files.
  std::vector<std::string> names;
  if (DIR* d = opendir(dir_.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, so the names are sorted before the comparison. good.bmp is absent
  // because it was unlinked above.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fine.bmp", "short.bmp", "text.bmp"}));
}

TEST_F(GdiplusTest, TopDownBitmapKeepsItsRowOrder) {
  // Pillow reads the bottom-up file; a top-down copy must give the same picture.
  std::string src = MakeBmp("bu.bmp", "bgr24", "testsrc=size=33x17:rate=1");
  auto f = ReadFile(src);
  ASSERT_GT(f.size(), 54u);
  // 33 pixels take 99 bytes, rounded up to a multiple of 4: (99 + 3) & ~3 = 100.
  const int w = 33, h = 17, stride = (w * 3 + 3) & ~3;
  std::vector<unsigned char> td(f);
  int negative = -h;
  // Bytes 22 to 25 of a BMP hold the height, and a negative one means top-down rows. memcpy is
  // used because the offset is not aligned for an int.
  std::memcpy(&td[22], &negative, 4);
  // Row 0 of the copy comes from row 16 of the source and row 16 from row 0. Whole strides are
  // moved, padding included.
  for (int y = 0; y < h; ++y) std::memcpy(&td[54 + y * stride], &f[54 + (h - 1 - y) * stride], stride);
  std::ofstream(Path("td.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(td.data()), td.size());
  GpImage* image = Load(Path("td.bmp"));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(Save(image, Path("td.png"), CLSID_PngEncoder), Ok);
  GdipDisposeImage(image);
  EXPECT_TRUE(Decode(Path("td.png")).rgb == Decode(src).rgb);
}

}  // namespace
