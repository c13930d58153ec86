// MPEG-1 system streams from the two encoders and the multiplexer, fed from
// two threads as a graph's streaming threads would, read back by the ffmpeg
// tool without a message.
#include "harness.h"

#include <com/com.h>
#include <gtest/gtest.h>

#include <thread>

using namespace harness;

namespace {

// Each test here makes this its first local, so CoUninitialize runs after the other locals are
// destroyed, and it also runs when a failed ASSERT returns from the test early.
struct ComInit {
  ComInit() { CoInitialize(nullptr); }
  ~ComInit() { CoUninitialize(); }
};

// The positive height means bottom-up rows in a DIB, which is why the raw pictures are flipped
// before they are pushed. The sizes leave out row padding, so w * 3 has to be a multiple of 4: 320
// gives 960 and 160 gives 480.
CMediaType VideoType(int w, int h) {
  VIDEOINFOHEADER vih{};
  // 400000 units of 100 ns are 40 ms, or 25 pictures a second; the stamps given to Push use the
  // same step.
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = w;
  vih.bmiHeader.biHeight = h;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biSizeImage = w * h * 3;
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetSampleSize(w * h * 3);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
  return mt;
}

// The video record as the conversion graph fills it before every MPEG-1 graph.
struct VideoSettings {
  tag_MpegVideoSettings s;
  // The rate counts bytes, so 150000 asks for 1.2 Mbit/s. The object owns the six strings and
  // frees them in its destructor; lend out &s rather than copying the object, or the same strings
  // would be freed twice.
  explicit VideoSettings(LONG bytesPerSecond, const char* rate = "25") {
    s.nQuantI = 8;
    s.nQuantP = 10;
    s.nQuantB = 25;
    s.nBitrateMode = 1;
    s.nBitrate = bytesPerSecond;
    s.nField20 = 12;
    s.nField24 = 1;
    s.bstrProfile = SysAllocStringFromUtf8("SIMPLE");
    s.bstrFrameRate = SysAllocStringFromUtf8(rate);
    // Fifteen pictures, 0.6 s at 25 a second. The B pictures need the reference picture that
    // follows them, so pictures leave the encoder in a different order from the one they are shown
    // in.
    s.bstrGopPattern = SysAllocStringFromUtf8("IBBPBBPBBPBBPBB");
    s.bstrPrecision = SysAllocStringFromUtf8("HALF");
    s.bstrQuantMatrix = SysAllocStringFromUtf8("LOGARITHMIC");
    s.bstrReference = SysAllocStringFromUtf8("DECODED");
  }
  ~VideoSettings() {
    for (BSTR b : {s.bstrProfile, s.bstrFrameRate, s.bstrGopPattern, s.bstrPrecision, s.bstrQuantMatrix, s.bstrReference})
      SysFreeString(b);
  }
};

struct AudioSettings {
  tag_MpegAudioSettings s;
  // The layer is an index counted from 0, and the rate is in kbit/s, unlike the bytes per second
  // of the video record.
  AudioSettings(int layer, const char* rate, const char* mode, int kbps, bool crc) {
    s.nLayer = layer;
    s.nBitrate = kbps;
    s.bErrorProtection = crc;
    s.bOriginal = 1;
    s.bstrSampleRate = SysAllocStringFromUtf8(rate);
    s.bstrChannelMode = SysAllocStringFromUtf8(mode);
    s.bstrDeEmphasis = SysAllocStringFromUtf8("None");
  }
  ~AudioSettings() {
    SysFreeString(s.bstrSampleRate);
    SysFreeString(s.bstrChannelMode);
    SysFreeString(s.bstrDeEmphasis);
  }
};

template <class I>
I* Query(IBaseFilter* f, REFIID iid) {
  I* p = nullptr;
  f->QueryInterface(iid, reinterpret_cast<void**>(&p));
  return p;
}

// With video false the video source and encoder stay out of the streaming, and the audio goes to
// the multiplexer's first pin. The codec is the name ffprobe prints, so index 0 goes with "mp1"
// and 1 with "mp2".
struct Case {
  const char* name;
  int layer;  // the record's index: 0 Layer 1, 1 Layer 2
  bool video;
  const char* audioCodec;
};

class MpegGraph : public ::testing::TestWithParam<Case> {};

// No graph manager takes part: the test connects the pins, changes the filters' states and feeds
// the sources itself, so the order of these steps is its own responsibility.
TEST_P(MpegGraph, SystemStreamDecodesWithoutAMessage) {
  const Case& tc = GetParam();
  ComInit com;
  TempDir dir;
  // 50 pictures at 25 a second last 2.0 s, the length of the tone, so both streams end together
  // and the file should last as long.
  const int w = 320, h = 240, frames = 50;
  // Bottom-up BGR rows, as the colour converter delivers them.
  std::string raw = dir / "frames.rgb";
  Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " + std::to_string(frames) +
        " -vf vflip -pix_fmt bgr24 -f rawvideo '" + raw + "'");
  std::vector<BYTE> video = ReadFile(raw);
  // 320 * 240 * 3 * 50 is 11520000 bytes. A missing or short file stops the test here, before the
  // pushes index into the buffer.
  ASSERT_EQ(video.size(), size_t(w * h * 3 * frames));
  WAVEFORMATEX pcm = Pcm(22050, 1, 16);  // the encoder brings it to its own rate and channels
  std::vector<BYTE> audio = Tone(dir, 22050, 1, 2.0);

  auto* vsrc = new PushSource(VideoType(w, h), w * h * 3);
  // 8820 bytes are 0.2 s of 22050 Hz mono 16-bit sound, which runs at 44100 bytes a second.
  auto* asrc = new PushSource(AudioType(&pcm), 8820);
  auto* sink = new CaptureSink;
  // The test's own references, given back at the very end, keep these three alive while
  // connections take and drop theirs.
  for (CBaseFilter* f : {static_cast<CBaseFilter*>(vsrc), static_cast<CBaseFilter*>(asrc), static_cast<CBaseFilter*>(sink)})
    f->NonDelegatingAddRef();
  IBaseFilter* venc = Create(CLSID_MpegVideoEncoder);
  IBaseFilter* aenc = Create(CLSID_MpegAudioEncoder);
  IBaseFilter* mux = Create(CLSID_MpegMultiplexer);
  ASSERT_TRUE(venc && aenc && mux);

  // The source is 22050 Hz mono, yet the file must show 44100 Hz and two channels, so the
  // encoder's conversion is tested along with its coding.
  AudioSettings as(tc.layer, "44100", "Joint - Stereo", tc.layer == 0 ? 384 : 224, true);
  auto* aparams = Query<IMpegAudioEncoderParams>(aenc, IID_IMpegAudioEncoderParams);
  ASSERT_NE(aparams, nullptr);
  // The audio encoder has to accept its settings before its input is connected; the video encoder
  // below has to refuse them at that stage.
  EXPECT_EQ(aparams->SetParams(&as.s), S_OK);
  aparams->Release();
  IPin* aIn = FindPin(aenc, PINDIR_INPUT, 0);
  IPin* aOut = FindPin(aenc, PINDIR_OUTPUT, 0);
  ASSERT_EQ(asrc->Pin()->Connect(aIn, nullptr), S_OK);

  IPin* vIn = FindPin(venc, PINDIR_INPUT, 0);
  IPin* vOut = FindPin(venc, PINDIR_OUTPUT, 0);
  auto* vparams = Query<IMpegVideoEncoderParams>(venc, IID_IMpegVideoEncoderParams);
  ASSERT_NE(vparams, nullptr);
  VideoSettings vs(150000);
  if (tc.video) {
    EXPECT_EQ(vparams->SetParams(&vs.s), VFW_E_NOT_CONNECTED);  // only once the input is connected
    ASSERT_EQ(vsrc->Pin()->Connect(vIn, nullptr), S_OK);
    // Two records that must be refused: a rate of zero, and 26 pictures a second, for which MPEG-1
    // has no code. The good record goes in last, so it is the one in force when streaming starts.
    VideoSettings broken(0);
    EXPECT_TRUE(FAILED(vparams->SetParams(&broken.s)));
    VideoSettings badRate(150000, "26");
    EXPECT_TRUE(FAILED(vparams->SetParams(&badRate.s)));
    EXPECT_EQ(vparams->SetParams(&vs.s), S_OK);
  }
  vparams->Release();

  IPin* m0 = FindPin(mux, PINDIR_INPUT, 0);
  // Looked up before anything is connected to the multiplexer, and released at the end in every
  // case, so the second input has to exist even when only the first is used.
  IPin* m1 = FindPin(mux, PINDIR_INPUT, 1);
  IPin* mOut = FindPin(mux, PINDIR_OUTPUT, 0);
  if (tc.video) {
    ASSERT_EQ(vOut->Connect(m0, nullptr), S_OK);
    ASSERT_EQ(aOut->Connect(m1, nullptr), S_OK);
  } else {
    ASSERT_EQ(aOut->Connect(m0, nullptr), S_OK);
  }
  ASSERT_EQ(mOut->Connect(sink->Pin(), nullptr), S_OK);

  // Pausing runs from the sink up to the sources, so each filter is ready before anything upstream
  // can deliver to it. Stopping walks the same list backwards, sources first.
  std::vector<IBaseFilter*> downFirst = {sink, mux, aenc, asrc};
  if (tc.video) downFirst = {sink, mux, venc, aenc, vsrc, asrc};
  for (IBaseFilter* f : downFirst) ASSERT_TRUE(SUCCEEDED(f->Pause()));
  // Each thread uses just its own source and buffer. Both are joined before the sink is read and
  // before the captured locals go away.
  std::thread videoThread([&] {
    if (!tc.video) return;
    for (int i = 0; i < frames; ++i) {
      // Picture 0 covers 0 to 400000 and picture 49 ends at 20000000, which is 2 s. The LL suffix
      // makes the product 64 bits wide.
      REFERENCE_TIME a = i * 400000LL, b = a + 400000;
      EXPECT_EQ(vsrc->Pin()->Push(&video[size_t(i) * w * h * 3], w * h * 3, a, b), S_OK);
    }
    vsrc->Pin()->DeliverEndOfStream();
  });
  std::thread audioThread([&] {
    REFERENCE_TIME t = 0;
    for (size_t at = 0; at < audio.size(); at += 8820) {
      LONG n = static_cast<LONG>(std::min<size_t>(8820, audio.size() - at));
      // 8820 bytes give 8820 * 10000000 / 44100 = 2000000 units, or 0.2 s. Each stop becomes the
      // next start, so the sound has no gaps or overlaps.
      REFERENCE_TIME stop = t + REFERENCE_TIME(n) * UNITS / pcm.nAvgBytesPerSec;
      EXPECT_EQ(asrc->Pin()->Push(&audio[at], n, t, stop), S_OK);
      t = stop;
    }
    asrc->Pin()->DeliverEndOfStream();
  });
  videoThread.join();
  audioThread.join();
  // With video the multiplexer receives two ends of stream, one on each input, but may pass on
  // just one.
  EXPECT_EQ(sink->Pin()->eos.load(), 1);
  auto* seeking = Query<IMediaSeeking>(mux, IID_IMediaSeeking);
  ASSERT_NE(seeking, nullptr);
  LONGLONG bytes = 0;
  // In byte format the position is the amount of output, which is compared below with the size of
  // the captured file. It is read before the filters are stopped.
  seeking->SetTimeFormat(&TIME_FORMAT_BYTE);
  seeking->GetCurrentPosition(&bytes);
  seeking->Release();
  for (auto it = downFirst.rbegin(); it != downFirst.rend(); ++it) ASSERT_TRUE(SUCCEEDED((*it)->Stop()));

  const std::vector<BYTE>& file = sink->Pin()->file;
  EXPECT_EQ(bytes, LONGLONG(file.size()));
  std::string mpg = dir / "out.mpg";
  WriteFile(mpg, file);
  // Starts as a failure, so a call that left it unset could not pass for success.
  int rc = 1;
  // Writing to the null format decodes the whole file and throws the result away; at this log
  // level just errors are printed, so the text must be empty.
  EXPECT_EQ(Shell("ffmpeg -v error -i '" + mpg + "' -f null -", &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Probe(mpg, "format=format_name"), "mpeg");
  std::string streams = Shell("ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels -of compact '" + mpg + "'");
  if (tc.video) {
    EXPECT_NE(streams.find("codec_name=mpeg1video|width=320|height=240"), std::string::npos) << streams;
  }
  EXPECT_NE(streams.find(std::string("codec_name=") + tc.audioCodec + "|sample_rate=44100|channels=2"), std::string::npos)
      << streams;
  if (tc.video) {
    // The picture stands the right way up: the first decoded frame matches
    // the source's first frame, not its mirror image.
    std::string first = dir / "first.rgb", reference = dir / "reference.rgb";
    Shell("ffmpeg -v error -y -i '" + mpg + "' -frames:v 1 -pix_fmt rgb24 -f rawvideo '" + first + "'");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 1 -pix_fmt rgb24 -f rawvideo '" +
          reference + "'");
    std::vector<BYTE> a = ReadFile(first), b = ReadFile(reference);
    // Both sizes are settled before meanError, which indexes the two buffers up to w * h * 3.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), size_t(w * h * 3));
    // Mean absolute difference per colour byte, from 0 to 255. Mirrored compares row y with row h
    // - 1 - y of the reference, so row 0 meets row 239.
    auto meanError = [&](bool mirrored) {
      double sum = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
          sum += std::abs(int(a[size_t(y) * w * 3 + x]) - int(b[size_t(mirrored ? h - 1 - y : y) * w * 3 + x]));
      return sum / double(a.size());
    };
    EXPECT_LT(meanError(false), 12.0);
    // The mirrored error must be more than three times the upright one: an upright error of 4
    // needs a mirrored one above 12. The first limit alone would also pass a picture that looks
    // the same upside down.
    EXPECT_LT(meanError(false) * 3, meanError(true));
  }
  double duration = std::stod(Probe(mpg, "format=duration"));
  EXPECT_NEAR(duration, 2.0, 0.25);

  // Connected pins hold references to each other, so the connections are broken before the last
  // references are released.
  DisconnectAll({venc, aenc, mux});
  for (IPin* p : {aIn, aOut, vIn, vOut, m0, m1, mOut}) p->Release();
  venc->Release();
  aenc->Release();
  mux->Release();
  for (CBaseFilter* f : {static_cast<CBaseFilter*>(vsrc), static_cast<CBaseFilter*>(asrc), static_cast<CBaseFilter*>(sink)})
    f->NonDelegatingRelease();
}

// The video encoder works behind the stream's thread: every picture has left
// before the end of the stream does, a stop in the middle of a stream returns,
// and the next run starts afresh.
TEST(MpegVideoEncoder, EveryPictureLeavesBeforeTheEndAndAStopMidStreamReturns) {
  ComInit com;
  TempDir dir;
  const int w = 160, h = 120, frames = 30;
  std::string raw = dir / "frames.rgb";
  Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -frames:v " + std::to_string(frames) +
        " -vf vflip -pix_fmt bgr24 -f rawvideo '" + raw + "'");
  std::vector<BYTE> video = ReadFile(raw);
  ASSERT_EQ(video.size(), size_t(w * h * 3 * frames));
  auto* vsrc = new PushSource(VideoType(w, h), w * h * 3);
  auto* sink = new CaptureSink;
  vsrc->NonDelegatingAddRef();
  sink->NonDelegatingAddRef();
  IBaseFilter* venc = Create(CLSID_MpegVideoEncoder);
  ASSERT_NE(venc, nullptr);
  IPin* vIn = FindPin(venc, PINDIR_INPUT, 0);
  IPin* vOut = FindPin(venc, PINDIR_OUTPUT, 0);
  ASSERT_EQ(vsrc->Pin()->Connect(vIn, nullptr), S_OK);
  auto* params = Query<IMpegVideoEncoderParams>(venc, IID_IMpegVideoEncoderParams);
  ASSERT_NE(params, nullptr);
  VideoSettings vs(150000);
  EXPECT_EQ(params->SetParams(&vs.s), S_OK);
  params->Release();
  ASSERT_EQ(vOut->Connect(sink->Pin(), nullptr), S_OK);

  const std::vector<IBaseFilter*> downFirst = {sink, venc, vsrc};
  // Stamps start from zero on each call, as they do for a new run. The remainder wraps the picture
  // index, so a count above frames would repeat pictures instead of reading past the buffer.
  auto push = [&](int count) {
    for (int i = 0; i < count; ++i) {
      REFERENCE_TIME a = i * 400000LL, b = a + 400000;
      EXPECT_EQ(vsrc->Pin()->Push(&video[size_t(i % frames) * w * h * 3], w * h * 3, a, b), S_OK);
    }
  };
  // The second run uses the same connections. The sink's records are cleared first, so a picture
  // left over from the first run would show up as a count other than 30.
  for (int run = 0; run < 2; ++run) {
    sink->Pin()->samples.clear();
    sink->Pin()->eos = 0;
    for (IBaseFilter* f : downFirst) ASSERT_TRUE(SUCCEEDED(f->Pause()));
    push(frames);
    vsrc->Pin()->DeliverEndOfStream();
    // The end came after every picture, in decoding order.
    EXPECT_EQ(sink->Pin()->eos.load(), 1);
    ASSERT_EQ(sink->Pin()->samples.size(), size_t(frames)) << "run " << run;
    // The media start has to rise strictly from sample to sample. Presentation times would not
    // serve here, as a P picture leaves before the B pictures shown ahead of it.
    for (size_t i = 1; i < sink->Pin()->samples.size(); ++i)
      EXPECT_LT(sink->Pin()->samples[i - 1].mediaStart, sink->Pin()->samples[i].mediaStart);
    for (auto it = downFirst.rbegin(); it != downFirst.rend(); ++it) ASSERT_TRUE(SUCCEEDED((*it)->Stop()));
  }
  // Stopped with pictures still on their way: no end of stream, and it returns.
  for (IBaseFilter* f : downFirst) ASSERT_TRUE(SUCCEEDED(f->Pause()));
  // Still 1 from the second run; without the reset the last check would fail.
  sink->Pin()->eos = 0;
  push(frames);
  for (auto it = downFirst.rbegin(); it != downFirst.rend(); ++it) ASSERT_TRUE(SUCCEEDED((*it)->Stop()));
  // Stopping must not make the encoder send an end of stream that the source did not deliver.
  EXPECT_EQ(sink->Pin()->eos.load(), 0);

  DisconnectAll({venc});
  vIn->Release();
  vOut->Release();
  venc->Release();
  vsrc->NonDelegatingRelease();
  sink->NonDelegatingRelease();
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outputs, MpegGraph,
                         ::testing::Values(Case{"VideoAndLayer1", 0, true, "mp1"}, Case{"VideoAndLayer2", 1, true, "mp2"},
                                           Case{"Layer2Alone", 1, false, "mp2"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
