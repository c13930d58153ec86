// The outside filters in the platform's filter graph with the system File
// Writer behind them, run through IMediaControl until EC_COMPLETE; the files
// are read back by ffprobe and ffmpeg.
#include "harness.h"

#include <com/com.h>
#include <gtest/gtest.h>

#include <thread>

using namespace harness;

namespace {

// Ties COM to the scope of a test. As the first local it is destroyed last, and the interface
// pointers have to be released by hand before that.
struct ComInit {
  ComInit() { CoInitialize(nullptr); }
  ~ComInit() { CoUninitialize(); }
};

// Takes IUnknown, so it serves the graph as well as filters. The result is null when the interface
// is missing; otherwise the caller releases it.
template <class I>
I* Query(IUnknown* u, REFIID iid) {
  I* p = nullptr;
  u->QueryInterface(iid, reinterpret_cast<void**>(&p));
  return p;
}

// The caller gets its own reference besides the one the graph holds, and must release it; null
// means the filter could not be created. The path is widened one char at a time, which is right
// for ASCII paths only.
IBaseFilter* FileWriter(IGraphBuilder* graph, const std::string& path, const char16_t* name) {
  IBaseFilter* writer = Create(CLSID_FileWriter);
  if (!writer) return nullptr;
  auto* sink = Query<IFileSinkFilter2>(writer, IID_IFileSinkFilter2);
  std::u16string wide(path.begin(), path.end());
  EXPECT_EQ(sink->SetFileName(wide.c_str(), nullptr), S_OK);
  EXPECT_EQ(sink->SetMode(AM_FILE_OVERWRITE), S_OK);
  sink->Release();
  EXPECT_EQ(graph->AddFilter(writer, name), S_OK);
  return writer;
}

// The graph runs, `feed` pushes and ends the streams, and the graph completes.
void RunToCompletion(IGraphBuilder* graph, const std::function<void()>& feed) {
  auto* control = Query<IMediaControl>(graph, IID_IMediaControl);
  auto* events = Query<IMediaEvent>(graph, IID_IMediaEvent);
  ASSERT_TRUE(control && events);
  // The graph must be running before the feed starts, since the sources push from the test's own
  // code instead of starting by themselves.
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  feed();
  LONG code = 0;
  // After 20 s without completion the test fails instead of hanging. The code is checked
  // separately because an error or a user abort also ends the wait.
  EXPECT_EQ(events->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_TRUE(SUCCEEDED(control->Stop()));
  control->Release();
  events->Release();
}

// Returns null when the graph cannot be created; otherwise the caller owns the reference.
IGraphBuilder* NewGraph() {
  IGraphBuilder* graph = nullptr;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
  return graph;
}

// Sound at 48000 Hz, stereo, 16-bit goes in and must come out at 22050 Hz, mono, 8-bit, with a
// header that agrees exactly with the data.
TEST(OutsideWriterGraph, WavParserAndWavDestWriteAWaveFileOfExactLength) {
  ComInit com;
  TempDir dir;
  IGraphBuilder* graph = NewGraph();
  ASSERT_NE(graph, nullptr);
  WAVEFORMATEX in = Pcm(48000, 2, 16);
  // 19200 bytes are 0.1 s at 192000 bytes a second, so the three-second tone takes 30 pushes.
  auto* source = new PushSource(AudioType(&in), 19200);
  source->NonDelegatingAddRef();
  IBaseFilter* parser = Create(CLSID_WavParser);
  IBaseFilter* dest = Create(CLSID_WavDest);
  ASSERT_TRUE(parser && dest);
  auto* format = Query<IWavParserFormat>(parser, IID_IWavParserFormat);
  // Set before any pin is connected; the probe at the end must find this format in the file.
  format->SetFormat(1, 1, 22050);
  format->Release();
  ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(parser, u"Wav Parser"), S_OK);
  ASSERT_EQ(graph->AddFilter(dest, u"MUX"), S_OK);
  std::string wav = dir / "out.wav";
  IBaseFilter* writer = FileWriter(graph, wav, u"File Writer");
  ASSERT_NE(writer, nullptr);
  IPin* pIn = FindPin(parser, PINDIR_INPUT, 0);
  IPin* pOut = FindPin(parser, PINDIR_OUTPUT, 0);
  IPin* dIn = FindPin(dest, PINDIR_INPUT, 0);
  IPin* dOut = FindPin(dest, PINDIR_OUTPUT, 0);
  IPin* wIn = FindPin(writer, PINDIR_INPUT, 0);
  ASSERT_EQ(graph->Connect(source->Pin(), pIn), S_OK);
  ASSERT_EQ(graph->Connect(pOut, dIn), S_OK);
  ASSERT_EQ(graph->Connect(dOut, wIn), S_OK);
  std::vector<BYTE> tone = Tone(dir, 48000, 2, 3.0);
  RunToCompletion(graph, [&] {
    REFERENCE_TIME t = 0;
    for (size_t at = 0; at < tone.size(); at += 19200) {
      LONG n = static_cast<LONG>(std::min<size_t>(19200, tone.size() - at));
      // A full buffer spans 19200 * 10000000 / 192000 = 1000000 units, or 0.1 s.
      EXPECT_EQ(source->Pin()->Push(&tone[at], n, t, t + n * UNITS / in.nAvgBytesPerSec), S_OK);
      t += n * UNITS / in.nAvgBytesPerSec;
    }
    source->Pin()->DeliverEndOfStream();
  });
  // Pins, filters and graph are released before the file is read, so the writer is done with it by
  // then.
  for (IPin* p : {pIn, pOut, dIn, dOut, wIn}) p->Release();
  for (IBaseFilter* f : {parser, dest, writer}) f->Release();
  graph->Release();
  source->NonDelegatingRelease();

  EXPECT_EQ(Probe(wav, "stream=codec_name,sample_rate,channels"), "pcm_u8\n22050\n1");
  EXPECT_EQ(Probe(wav, "format=duration"), "3.000000");
  // 44 bytes of header and 3 * 22050 = 66150 one-byte samples make 66194. The data length is even,
  // so RIFF asks for no padding byte.
  EXPECT_EQ(ReadFile(wav).size(), 44u + 3 * 22050);
  EXPECT_EQ(Shell("ffmpeg -v error -i '" + wav + "' -f null -"), "");
}

// One byte stream goes through the tee into two writers, and the graph may complete only when both
// have seen the end.
TEST(OutsideWriterGraph, TeeFeedingTwoFileWritersGivesIdenticalFiles) {
  ComInit com;
  TempDir dir;
  IGraphBuilder* graph = NewGraph();
  ASSERT_NE(graph, nullptr);
  CMediaType stream;
  stream.InitMediaType();
  stream.SetType(&MEDIATYPE_Stream);
  auto* source = new PushSource(stream, 10000);
  source->NonDelegatingAddRef();
  IBaseFilter* tee = Create(CLSID_InfiniteTee);
  ASSERT_NE(tee, nullptr);
  ASSERT_EQ(graph->AddFilter(source, u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(tee, u"InfTeeSelvane"), S_OK);
  IBaseFilter* a = FileWriter(graph, dir / "a.bin", u"File Writer");
  IBaseFilter* b = FileWriter(graph, dir / "b.bin", u"File Writer 2");
  ASSERT_TRUE(a && b);
  IPin* tIn = FindPin(tee, PINDIR_INPUT, 0);
  ASSERT_EQ(graph->Connect(source->Pin(), tIn), S_OK);
  IPin* out0 = FindPin(tee, PINDIR_OUTPUT, 0);
  IPin* aIn = FindPin(a, PINDIR_INPUT, 0);
  ASSERT_EQ(graph->Connect(out0, aIn), S_OK);
  // Looked up only after the first output is connected, because the tee offers a further output
  // once the ones it has are in use. Moving this line up would find no second pin.
  IPin* out1 = FindPin(tee, PINDIR_OUTPUT, 1);
  ASSERT_NE(out1, nullptr);
  IPin* bIn = FindPin(b, PINDIR_INPUT, 0);
  ASSERT_EQ(graph->Connect(out1, bIn), S_OK);

  // The length is not a multiple of the 10000-byte push, so the last piece of the second half
  // holds just 3457 bytes.
  std::vector<BYTE> data(123457);
  // The product alone would repeat every 256 bytes. The shifted term changes every 128, which
  // makes data written at a wrong offset easier to tell apart.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>((i * 131) ^ (i >> 7));
  RunToCompletion(graph, [&] {
    // Byte-stream samples are addressed by their offsets: the second half first.
    const size_t half = 60000;
    // Seven pushes, from offset 60000 to 123457. A writer that appended samples as they arrived,
    // ignoring their offsets, would put these bytes at the front and fail the comparison.
    for (size_t at = half; at < data.size(); at += 10000) {
      LONG n = static_cast<LONG>(std::min<size_t>(10000, data.size() - at));
      EXPECT_EQ(source->Pin()->Push(&data[at], n, at, at + n), S_OK);
    }
    // Six pushes fill the gap from 0 to exactly 60000, stopping where the other half began.
    for (size_t at = 0; at < half; at += 10000) {
      LONG n = static_cast<LONG>(std::min<size_t>(10000, half - at));
      EXPECT_EQ(source->Pin()->Push(&data[at], n, at, at + n), S_OK);
    }
    source->Pin()->DeliverEndOfStream();
  });
  for (IPin* p : {tIn, out0, out1, aIn, bIn}) p->Release();
  for (IBaseFilter* f : {tee, a, b}) f->Release();
  graph->Release();
  source->NonDelegatingRelease();
  // Each file is compared with the source data and not with the other file, so two files with the
  // same mistake still fail.
  EXPECT_TRUE(ReadFile(dir / "a.bin") == data);
  EXPECT_TRUE(ReadFile(dir / "b.bin") == data);
}

TEST(OutsideWriterGraph, MpegEncodersAndMultiplexerWriteASystemStream) {
  ComInit com;
  TempDir dir;
  IGraphBuilder* graph = NewGraph();
  ASSERT_NE(graph, nullptr);
  // 40 pictures last 1.6 s. A row is 176 * 3 = 528 bytes, a multiple of 4, so the rows need no
  // padding.
  const int w = 176, h = 144, frames = 40;
  std::string raw = dir / "frames.rgb";
  Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v " + std::to_string(frames) +
        " -vf vflip -pix_fmt bgr24 -f rawvideo '" + raw + "'");
  std::vector<BYTE> video = ReadFile(raw);
  ASSERT_EQ(video.size(), size_t(w * h * 3 * frames));
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = w;
  vih.bmiHeader.biHeight = h;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 24;
  CMediaType vt;
  vt.InitMediaType();
  vt.SetType(&MEDIATYPE_Video);
  vt.SetSubtype(&MEDIASUBTYPE_RGB24);
  vt.SetFormatType(&FORMAT_VideoInfo);
  vt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
  WAVEFORMATEX pcm = Pcm(44100, 2, 16);
  auto* vsrc = new PushSource(vt, w * h * 3);
  // 17640 bytes are 0.1 s at 176400 bytes a second, giving 16 pushes for the 1.6 s of sound.
  auto* asrc = new PushSource(AudioType(&pcm), 17640);
  vsrc->NonDelegatingAddRef();
  asrc->NonDelegatingAddRef();
  IBaseFilter* venc = Create(CLSID_MpegVideoEncoder);
  IBaseFilter* aenc = Create(CLSID_MpegAudioEncoder);
  IBaseFilter* mux = Create(CLSID_MpegMultiplexer);
  ASSERT_TRUE(venc && aenc && mux);
  // Every filter joins the graph before its pins are connected, since the graph connects pins of
  // filters it holds.
  for (auto [f, name] : {std::pair<IBaseFilter*, const char16_t*>{vsrc, u"Video"}, {asrc, u"Audio"},
                         {venc, u"Video Codec"}, {aenc, u"MPEG Audio"}, {mux, u"MUX"}})
    ASSERT_EQ(graph->AddFilter(f, name), S_OK);
  std::string mpg = dir / "out.mpg";
  IBaseFilter* writer = FileWriter(graph, mpg, u"File Writer");

  // This record and the video one below are plain locals with no owner for their strings, which
  // are freed by hand near the end of the test.
  tag_MpegAudioSettings as;
  as.nLayer = 1;
  as.nBitrate = 192;
  as.bstrSampleRate = SysAllocStringFromUtf8("44100");
  as.bstrChannelMode = SysAllocStringFromUtf8("Stereo");
  as.bstrDeEmphasis = SysAllocStringFromUtf8("None");
  auto* ap = Query<IMpegAudioEncoderParams>(aenc, IID_IMpegAudioEncoderParams);
  EXPECT_EQ(ap->SetParams(&as), S_OK);
  ap->Release();
  IPin* vIn = FindPin(venc, PINDIR_INPUT, 0);
  IPin* aIn = FindPin(aenc, PINDIR_INPUT, 0);
  ASSERT_EQ(graph->Connect(vsrc->Pin(), vIn), S_OK);
  ASSERT_EQ(graph->Connect(asrc->Pin(), aIn), S_OK);
  tag_MpegVideoSettings vs;
  vs.nQuantI = 8;
  vs.nQuantP = 10;
  vs.nQuantB = 25;
  vs.nBitrateMode = 1;
  vs.nBitrate = 100000;
  vs.nField20 = 12;
  vs.bstrFrameRate = SysAllocStringFromUtf8("25");
  vs.bstrGopPattern = SysAllocStringFromUtf8("IBBPBBPBBPBBPBB");
  auto* vp = Query<IMpegVideoEncoderParams>(venc, IID_IMpegVideoEncoderParams);
  // Comes after the input is connected, because the video encoder answers VFW_E_NOT_CONNECTED
  // before that.
  EXPECT_EQ(vp->SetParams(&vs), S_OK);
  vp->Release();
  IPin* vOut = FindPin(venc, PINDIR_OUTPUT, 0);
  IPin* aOut = FindPin(aenc, PINDIR_OUTPUT, 0);
  IPin* m0 = FindPin(mux, PINDIR_INPUT, 0);
  IPin* m1 = FindPin(mux, PINDIR_INPUT, 1);
  IPin* mOut = FindPin(mux, PINDIR_OUTPUT, 0);
  IPin* wIn = FindPin(writer, PINDIR_INPUT, 0);
  // Video takes the first input and audio the second; the stream list checked at the end expects
  // the same order.
  ASSERT_EQ(graph->Connect(vOut, m0), S_OK);
  ASSERT_EQ(graph->Connect(aOut, m1), S_OK);
  ASSERT_EQ(graph->Connect(mOut, wIn), S_OK);

  TempDir toneDir;
  // The 25.0 keeps the division in floating point: 40 / 25.0 is 1.6 s, where whole numbers would
  // give 1.
  std::vector<BYTE> audio = Tone(toneDir, 44100, 2, frames / 25.0);
  RunToCompletion(graph, [&] {
    // Video gets its own thread while this one feeds the audio, so both multiplexer inputs receive
    // data at the same time.
    std::thread videoThread([&] {
      for (int i = 0; i < frames; ++i)
        EXPECT_EQ(vsrc->Pin()->Push(&video[size_t(i) * w * h * 3], w * h * 3, i * 400000LL, (i + 1) * 400000LL), S_OK);
      vsrc->Pin()->DeliverEndOfStream();
    });
    REFERENCE_TIME t = 0;
    for (size_t at = 0; at < audio.size(); at += 17640) {
      LONG n = static_cast<LONG>(std::min<size_t>(17640, audio.size() - at));
      EXPECT_EQ(asrc->Pin()->Push(&audio[at], n, t, t + n * UNITS / pcm.nAvgBytesPerSec), S_OK);
      t += n * UNITS / pcm.nAvgBytesPerSec;
    }
    asrc->Pin()->DeliverEndOfStream();
    // The feed may return only when both streams have ended. Leaving without the join would also
    // destroy a joinable thread, which ends the program.
    videoThread.join();
  });
  for (IPin* p : {vIn, aIn, vOut, aOut, m0, m1, mOut, wIn}) p->Release();
  for (IBaseFilter* f : {venc, aenc, mux, writer}) f->Release();
  graph->Release();
  vsrc->NonDelegatingRelease();
  asrc->NonDelegatingRelease();
  for (BSTR s : {as.bstrSampleRate, as.bstrChannelMode, as.bstrDeEmphasis, vs.bstrFrameRate, vs.bstrGopPattern})
    SysFreeString(s);

  int rc = 1;
  EXPECT_EQ(Shell("ffmpeg -v error -i '" + mpg + "' -f null -", &rc), "");
  EXPECT_EQ(rc, 0);
  std::string streams = Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + mpg + "'");
  // Comparing the whole text fixes the number and order of the streams as well as their codecs.
  EXPECT_EQ(streams, "mpeg1video\nmp2\n");
  // The tolerance of 0.2 s is five pictures.
  EXPECT_NEAR(std::stod(Probe(mpg, "format=duration")), frames / 25.0, 0.2);
}

}  // namespace
