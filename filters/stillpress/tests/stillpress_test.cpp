// Stillpress between a scripted RGB24 source and a recording sink; every image
// is written to a file and read back with independent decoders.
#include <filters/interfaces.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filters/video_types.h>

#include "graph_fixture.h"
#include "image_check.h"
#include "stillpress_filter.h"

namespace {

// A graph of three filters. `src` and `rec` name the objects that `source` and `sink` hold, as
// their concrete classes, and are valid only as long as those. Set the format through `config`
// first, then Start, then Push.
struct Chain {
  CComPtr<IBaseFilter> source, filter, sink;
  CScriptedSource* src = nullptr;
  CRecordingSink* rec = nullptr;
  CComPtr<IStillpressConfig> config;

  // A negative height stands for a top-down frame: the type is built with the positive one, and
  // the sign goes into the header afterwards.
  Chain(int width, int height, bool videoInfo2 = false) {
    HRESULT hr = S_OK;
    filter = HoldFilter(CStillpressFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    filter->QueryInterface(IID_IStillpressConfig, reinterpret_cast<void**>(&config));
    CMediaType type = MakeVideoType(MEDIASUBTYPE_RGB24, width, height < 0 ? -height : height, 24, 400000, videoInfo2);
    if (height < 0) BitmapHeaderOf(&type)->biHeight = height;  // rows top-down
    src = CScriptedSource::Create(type, static_cast<LONG>(type.lSampleSize));
    source = HoldFilter(src);
    rec = CRecordingSink::Create();
    sink = HoldFilter(rec);
  }
  // Takes a type that may lack a picture size, so the source is created with a fixed 4096 in place
  // of the type's sample size.
  explicit Chain(const CMediaType& type) {
    HRESULT hr = S_OK;
    filter = HoldFilter(CStillpressFilter::CreateInstance(nullptr, &hr));
    filter->QueryInterface(IID_IStillpressConfig, reinterpret_cast<void**>(&config));
    src = CScriptedSource::Create(type, 4096);
    source = HoldFilter(src);
    rec = CRecordingSink::Create();
    sink = HoldFilter(rec);
  }
  std::vector<IBaseFilter*> All() { return {source, filter, sink}; }
  // Stops before it disconnects, while the member pointers still hold all three filters; they are
  // released after this body.
  ~Chain() {
    StopChain(All());
    DisconnectChain(All());
  }
  HRESULT Start() {
    HRESULT hr = ConnectChain(All());
    if (FAILED(hr)) return hr;
    return PauseChain(All());
  }
  HRESULT Push(const std::vector<BYTE>& frame, REFERENCE_TIME at = 0) {
    // Each frame lasts 400000 units of 100 ns, or 40 ms.
    return src->Push({frame, at, at + 400000, {}, {}});
  }
};

// A folder that stands in for the system's temporary folder while it lives.
struct PrivateTemp {
  // TMPDIR belongs to the whole process, so only one of these may live at a time: the first to go
  // unsets it for both. The folder itself is made under /tmp, whatever TMPDIR says, and deleted
  // after the variable is unset.
  TempFolder dir;
  PrivateTemp() { setenv("TMPDIR", dir.path.c_str(), 1); }
  ~PrivateTemp() { unsetenv("TMPDIR"); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.path.c_str())) {
      while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
};

// Encodes one picture in one run and returns the delivered image.
std::vector<BYTE> EncodeOnce(const Picture& p, int format, int quality = 90, HRESULT* result = nullptr) {
  // Builds a fresh graph for each call, so no filter state carries over. `result` receives what
  // Push returned; the image is empty unless the sink got exactly one sample, which is how the
  // failure tests see that nothing was delivered.
  Chain chain(p.width, p.height);
  EXPECT_EQ(chain.config->SetFormat(format, quality), S_OK);
  EXPECT_EQ(chain.Start(), S_OK);
  HRESULT hr = chain.Push(p.Frame());
  if (result) *result = hr;
  if (chain.rec->frames.size() != 1) return {};
  const RecordedFrame& r = chain.rec->frames[0];
  EXPECT_EQ(r.timeResult, S_OK);
  EXPECT_EQ(r.start, 0);
  EXPECT_EQ(r.stop, static_cast<REFERENCE_TIME>(r.data.size()));  // byte offsets for the file writer
  return r.data;
}

// An exact match would divide by zero, so it gets 99, the mark the table below uses for
// pixel-exact. The 35 asked of JPEG allows a mean squared error of about 20.6, which is 65025 /
// 10^3.5.
double Psnr(double mse) { return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse); }

}  // namespace

TEST(Stillpress, AllFiveFormatsReadBack) {
  if (PillowPython().empty()) GTEST_SKIP() << "no Pillow";
  // Two folders: the codecs' temporary files go to `temp`, the test's own to `out`, so that `temp`
  // can be checked for leftovers.
  PrivateTemp temp;
  TempFolder out;
  struct {
    int format;
    const char* pillowName;
    Picture picture;
    double minPsnr;  // 99: pixel-exact
  } cases[] = {
      {IMAGE_FORMAT_BMP, "BMP", Gradient(321, 37), 99},
      {IMAGE_FORMAT_PNG, "PNG", Gradient(321, 37), 99},
      {IMAGE_FORMAT_TIFF, "TIFF", Gradient(321, 37), 99},
      {IMAGE_FORMAT_GIF, "GIF", Patches(321, 37), 99},
      {IMAGE_FORMAT_JPEG, "JPEG", Gradient(320, 240), 35},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.pillowName);
    const std::vector<BYTE> image = EncodeOnce(c.picture, c.format);
    ASSERT_FALSE(image.empty());
    const std::string path = out.File(std::string("image.") + c.pillowName);
    WriteBytes(path, image);
    const Decoded d = DecodeWithPillow(out, path, c.picture);
    ASSERT_TRUE(d.ok) << d.log;
    EXPECT_EQ(d.format, c.pillowName);
    EXPECT_EQ(d.width, c.picture.width);
    EXPECT_EQ(d.height, c.picture.height);
    if (c.minPsnr >= 99)
      EXPECT_EQ(d.mse, 0.0);
    else
      EXPECT_GE(Psnr(d.mse), c.minPsnr) << "mse " << d.mse;
    std::string log;
    if (c.format == IMAGE_FORMAT_TIFF) {
      EXPECT_EQ(RunCommand("tiffinfo '" + path + "'", &log), 0) << log;
      EXPECT_NE(log.find("Image Width: 321 Image Length: 37"), std::string::npos) << log;
    }
    // BMP and TIFF get no reader here; TIFF was checked just above. djpeg's picture goes to
    // /dev/null, as only its exit code counts.
    const char* reader = c.format == IMAGE_FORMAT_GIF    ? "giftext"
                         : c.format == IMAGE_FORMAT_PNG  ? "pngcheck"
                         : c.format == IMAGE_FORMAT_JPEG ? "djpeg -outfile /dev/null"
                                                         : nullptr;
    if (reader) {
      EXPECT_EQ(RunCommand(std::string(reader) + " '" + path + "'", &log), 0) << log;
    }
    // The codecs' files lived in a private folder that is gone again.
    EXPECT_TRUE(temp.Entries().empty()) << temp.Entries().front();
  }
}

TEST(Stillpress, BmpRowsArePaddedToFourBytes) {
  const Picture p = Gradient(321, 5);
  const std::vector<BYTE> bmp = EncodeOnce(p, IMAGE_FORMAT_BMP);
  // 321 pixels take 963 bytes and one of padding, 964 a row; with 54 bytes of headers that makes
  // 4874. The assertion also guards the fixed offsets read below.
  ASSERT_EQ(bmp.size(), 14u + 40u + 5u * 964u);
  // The top byte is shifted as a DWORD: as an int, 0x80 or more would reach the sign bit.
  auto le32 = [&](size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | DWORD(bmp[at + 3]) << 24; };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(le32(2), bmp.size());
  EXPECT_EQ(le32(10), 54u);
  EXPECT_EQ(le32(14), 40u);
  EXPECT_EQ(le32(18), 321u);
  EXPECT_EQ(le32(22), 5u);
  EXPECT_EQ(le32(34), 5u * 964u);  // biSizeImage of the padded rows
  const std::vector<BYTE> frame = p.Frame();
  for (int y = 0; y < 5; ++y) {
    // File and frame both start with the bottom row, so row y matches row y; only the strides
    // differ, 964 against 963.
    const BYTE* row = &bmp[54 + 964 * y];
    EXPECT_EQ(0, std::memcmp(row, &frame[963 * y], 963)) << "row " << y;
    EXPECT_EQ(row[963], 0) << "row " << y;
  }
}

TEST(Stillpress, OneImagePerRun) {
  const Picture first = Gradient(16, 8), second = Patches(16, 8);
  Chain chain(16, 8);
  ASSERT_EQ(chain.config->SetFormat(IMAGE_FORMAT_BMP, 0), S_OK);
  ASSERT_EQ(chain.Start(), S_OK);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(chain.Push(i == 0 ? first.Frame() : second.Frame(), 400000LL * i), S_OK);
  ASSERT_EQ(chain.rec->frames.size(), 1u);
  const std::vector<BYTE> image1 = chain.rec->frames[0].data;
  // 16 pixels are 48 bytes and need no padding, so the frame's first row follows the 54 header
  // bytes directly. It tells the pictures apart: the gradient's bottom row has green 255, while
  // the patches never exceed 224.
  EXPECT_EQ(0, std::memcmp(&image1[54], first.Frame().data(), 48));

  // Stop and pause without reconnecting begin a new run, which takes one image again; the sink
  // keeps the earlier one, hence two.
  ASSERT_EQ(StopChain(chain.All()), S_OK);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(chain.Push(second.Frame(), 400000LL * i), S_OK);
  ASSERT_EQ(chain.rec->frames.size(), 2u);
  EXPECT_EQ(0, std::memcmp(&chain.rec->frames[1].data[54], second.Frame().data(), 48));
}

TEST(Stillpress, FailuresAreReportedNotEmptyImages) {
  PrivateTemp temp;
  {
    SCOPED_TRACE("unknown format code");
    // SetFormat accepts the code 7 with S_OK, as EncodeOnce expects; the failure comes from Push.
    HRESULT hr = S_OK;
    EXPECT_TRUE(EncodeOnce(Gradient(8, 8), 7, 0, &hr).empty());
    EXPECT_TRUE(FAILED(hr));
  }
  {
    SCOPED_TRACE("top-down frame");
    for (int format : {IMAGE_FORMAT_BMP, IMAGE_FORMAT_GIF, IMAGE_FORMAT_PNG}) {
      // Height -8 gets through connecting and pausing; the frame is refused only when it is
      // pushed.
      Chain chain(8, -8);
      ASSERT_EQ(chain.config->SetFormat(format, 50), S_OK);
      ASSERT_EQ(chain.Start(), S_OK);
      EXPECT_TRUE(FAILED(chain.Push(Gradient(8, 8).Frame())));
      EXPECT_TRUE(chain.rec->frames.empty());
    }
  }
  {
    SCOPED_TRACE("no video-info format block");
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB24);
    mt.SetFormatType(&GUID_NULL);
    Chain chain(mt);
    ASSERT_EQ(chain.config->SetFormat(IMAGE_FORMAT_BMP, 0), S_OK);
    ASSERT_EQ(chain.Start(), S_OK);
    EXPECT_TRUE(FAILED(chain.Push(std::vector<BYTE>(192, 1))));
    EXPECT_TRUE(chain.rec->frames.empty());
  }
  {
    SCOPED_TRACE("an image codec that cannot write its file");
    // The private folder cannot be made: nothing is encoded, and it says so.
    TempFolder locked;
    // Mode 0500 allows reading and entering but no new entries. Root is not bound by it, so the
    // check is left out there.
    ASSERT_EQ(chmod(locked.path.c_str(), 0500), 0);
    setenv("TMPDIR", locked.path.c_str(), 1);
    HRESULT hr = S_OK;
    if (geteuid() != 0) {
      EXPECT_TRUE(EncodeOnce(Gradient(8, 8), IMAGE_FORMAT_PNG, 0, &hr).empty());
      EXPECT_TRUE(FAILED(hr));
    }
    // Both are put back before `locked` is deleted at the end of the block, or TMPDIR would name a
    // folder that is gone.
    chmod(locked.path.c_str(), 0700);
    setenv("TMPDIR", temp.dir.path.c_str(), 1);
  }
  EXPECT_TRUE(temp.Entries().empty());
}

TEST(Stillpress, VideoInfo2AndTinyFrames) {
  if (PillowPython().empty()) GTEST_SKIP() << "no Pillow";
  PrivateTemp temp;
  TempFolder out;
  for (int format : {IMAGE_FORMAT_BMP, IMAGE_FORMAT_GIF, IMAGE_FORMAT_PNG, IMAGE_FORMAT_TIFF, IMAGE_FORMAT_JPEG}) {
    SCOPED_TRACE(format);
    const Picture p = Patches(2, 2);
    Chain chain(2, 2, true);
    ASSERT_EQ(chain.config->SetFormat(format, 100), S_OK);
    ASSERT_EQ(chain.Start(), S_OK);
    ASSERT_EQ(chain.Push(p.Frame()), S_OK);
    ASSERT_EQ(chain.rec->frames.size(), 1u);
    // One name without an extension serves all five formats: Pillow tells them apart by content.
    WriteBytes(out.File("tiny"), chain.rec->frames[0].data);
    const Decoded d = DecodeWithPillow(out, out.File("tiny"), p);
    ASSERT_TRUE(d.ok) << d.log;
    EXPECT_EQ(d.width, 2);
    EXPECT_EQ(d.height, 2);
  }
  EXPECT_TRUE(temp.Entries().empty());
}

TEST(Stillpress, JpegQualityReachesTheEncoder) {
  PrivateTemp temp;
  const Picture p = Gradient(64, 64);
  // Only the quality differs between the two runs, so the sizes show whether the setting arrived.
  const std::vector<BYTE> low = EncodeOnce(p, IMAGE_FORMAT_JPEG, 0), high = EncodeOnce(p, IMAGE_FORMAT_JPEG, 100);
  ASSERT_FALSE(low.empty());
  ASSERT_FALSE(high.empty());
  EXPECT_LT(low.size(), high.size());
  // PNG and TIFF ignore it.
  EXPECT_EQ(EncodeOnce(p, IMAGE_FORMAT_PNG, 0), EncodeOnce(p, IMAGE_FORMAT_PNG, 100));
  EXPECT_EQ(EncodeOnce(p, IMAGE_FORMAT_TIFF, 0), EncodeOnce(p, IMAGE_FORMAT_TIFF, 100));
}

TEST(Stillpress, TypesOfferedAndAccepted) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> f = HoldFilter(CStillpressFilter::CreateInstance(nullptr, &hr));
  CComPtr<IPin> in = PinOf(f, u"In"), out = PinOf(f, u"Out");
  CMediaType rgb24 = MakeVideoType(MEDIASUBTYPE_RGB24, 4, 4, 24, 1), rgb32 = MakeVideoType(MEDIASUBTYPE_RGB32, 4, 4, 32, 1);
  EXPECT_EQ(in->QueryAccept(&rgb24), S_OK);
  EXPECT_EQ(in->QueryAccept(&rgb32), S_FALSE);
  CComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(out->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* pmt = nullptr;
  EXPECT_NE(types->Next(1, &pmt, nullptr), S_OK);  // nothing before the input is connected

  Chain chain(4, 4);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  EXPECT_EQ(chain.rec->ConnectionType().majortype, MEDIATYPE_Stream);
  CComPtr<IPin> connectedOut = PinOf(chain.filter, u"Out");
  CComPtr<IEnumMediaTypes> offered;
  ASSERT_EQ(connectedOut->EnumMediaTypes(&offered), S_OK);
  ULONG got = 0;
  AM_MEDIA_TYPE* two[2] = {};
  // Asking for two and getting one with S_FALSE shows that the list ends after the first type.
  EXPECT_EQ(offered->Next(2, two, &got), S_FALSE);
  EXPECT_EQ(got, 1u);  // position 0 only
  for (ULONG i = 0; i < got; ++i) DeleteMediaType(two[i]);
}
