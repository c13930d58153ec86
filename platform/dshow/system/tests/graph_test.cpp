// The system filters in graphs, against what the ffmpeg tool reads and decodes.
#include "graph_fixture.h"
#include "test_avi_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace fixture;

namespace {

// Both ends are included: Range(0, 2) is 0, 1, 2. A last below first gives an empty vector.
std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// Tests declare this before their graph, so the graph has let go of its files when the directory
// object is destroyed.
struct Fixtures {
  TempDir dir;
  std::string File(const std::string& name, const std::string& args) {
    const std::string path = dir.File(name);
    // The output path goes last on the command line, after the input and codec options. A failed
    // run gives an empty string, which callers either assert on or meet as a failed Open.
    if (!Sh(Ffmpeg() + args + " " + path)) return "";
    return path;
  }
};

}  // namespace

TEST(FileSource, AnnouncesTheSniffedStreamType) {
  Fixtures fx;
  const std::string v = IndexedVideoInput(1), a = "-f lavfi -i sine=d=1";
  struct Case {
    std::string path;
    GUID subtype;
  } cases[] = {
      {fx.File("a.avi", v + " -c:v mjpeg"), MEDIASUBTYPE_Avi},
      {fx.File("a.wav", a), MEDIASUBTYPE_WAVE},
      {fx.File("a.mpg", v + " -c:v mpeg1video -f mpeg"), MEDIASUBTYPE_MPEG1System},
      {fx.File("a.m1v", v + " -c:v mpeg1video -f mpeg1video"), MEDIASUBTYPE_MPEG1Video},
      {fx.File("a.mp3", a + " -c:a libmp3lame"), MEDIASUBTYPE_MPEG1Audio},
      {fx.File("a.mov", v + " -c:v mjpeg"), MEDIASUBTYPE_QTMovie},
      {fx.File("a.vob", v + " -c:v mpeg2video -f vob"), MEDIASUBTYPE_MPEG2_PROGRAM},
  };
  // The name says AVI but the content matches no known format. It shows that the bytes decide the
  // subtype and not the extension.
  WriteFile(fx.dir.File("text.avi"), std::vector<std::uint8_t>(64, 'x'));
  for (const Case& c : cases) {
    ASSERT_FALSE(c.path.empty());
    Graph g;
    CComPtr<IBaseFilter> src = g.Add(CLSID_AsyncReader, u"File Source: 0");
    CComPtr<IFileSourceFilter> load;
    ASSERT_HRESULT_SUCCEEDED(src.QueryInterface(&load));
    ASSERT_HRESULT_SUCCEEDED(load->Load(W(c.path).c_str(), nullptr)) << c.path;
    const CMediaType mt = FirstType(PinOf(src, PINDIR_OUTPUT));
    EXPECT_TRUE(mt.majortype == MEDIATYPE_Stream) << c.path;
    EXPECT_TRUE(mt.subtype == c.subtype) << c.path;
  }
  Graph g;
  CComPtr<IBaseFilter> src = g.Add(CLSID_AsyncReader, u"File Source: 0");
  CComPtr<IFileSourceFilter> load;
  ASSERT_HRESULT_SUCCEEDED(src.QueryInterface(&load));
  // One source filter takes all three loads: a missing file and a directory must fail, and must
  // leave the filter able to load a readable file afterwards. Unknown content is no load error, it
  // only leaves the subtype at GUID_NULL.
  EXPECT_HRESULT_FAILED(load->Load(W(fx.dir.File("missing.avi")).c_str(), nullptr));
  EXPECT_HRESULT_FAILED(load->Load(W(fx.dir.Path()).c_str(), nullptr));
  ASSERT_HRESULT_SUCCEEDED(load->Load(W(fx.dir.File("text.avi")).c_str(), nullptr));
  EXPECT_TRUE(FirstType(PinOf(src, PINDIR_OUTPUT)).subtype == GUID_NULL);
}

TEST(Splitter, OutputsCarryRealFormats) {
  Fixtures fx;
  const std::string avi = fx.File("av.avi", IndexedVideoInput(2) + " -f lavfi -i sine=d=2 -c:v mjpeg -c:a pcm_s16le");
  const std::string mpg = fx.File("av.mpg", IndexedVideoInput(2) + " -f lavfi -i sine=d=2 -c:v mpeg1video -c:a mp2 -f mpeg");
  const std::string mp3 = fx.File("a.mp3", "-f lavfi -i sine=d=2 -c:a libmp3lame");
  const std::string raw = fx.File("raw.avi", IndexedVideoInput(1) + " -pix_fmt bgr24 -c:v rawvideo");
  {
    Graph g;
    CComPtr<IBaseFilter> split = g.Open(avi, CLSID_AviSplitter);
    ASSERT_TRUE(split);
    CComPtr<IPin> video = PinByMajor(split, MEDIATYPE_Video), audio = PinByMajor(split, MEDIATYPE_Audio);
    ASSERT_TRUE(video && audio);
    const CMediaType vt = FirstType(video);
    EXPECT_TRUE(vt.formattype == FORMAT_VideoInfo);
    EXPECT_TRUE(vt.subtype == MEDIASUBTYPE_MJPG);
    // The cast relies on the FORMAT_VideoInfo checked above, since formattype tells what pbFormat
    // points to.
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(vt.pbFormat);
    EXPECT_EQ(vih->AvgTimePerFrame, kFrameDuration);
    EXPECT_EQ(vih->bmiHeader.biWidth, kWidth);
    const CMediaType at = FirstType(audio);
    EXPECT_TRUE(at.subtype == MEDIASUBTYPE_PCM);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(at.pbFormat)->wFormatTag, WAVE_FORMAT_PCM);
    // Before any seek: the whole media.
    CComPtr<IMediaSeeking> seek;
    ASSERT_HRESULT_SUCCEEDED(video.QueryInterface(&seek));
    LONGLONG cur = -1, stop = -1;
    ASSERT_HRESULT_SUCCEEDED(seek->GetPositions(&cur, &stop));
    EXPECT_EQ(cur, 0);
    // 60 frames of 1001/30000 s last 2.002 s, or 20,020,000 units of 100 ns. That is within the
    // 400,000 allowed around 2 s.
    EXPECT_NEAR(double(stop), 2e7, 4e5);
    // From here the pin's seeking interface counts in frames, so GetDuration gives 60 and not a
    // time.
    ASSERT_HRESULT_SUCCEEDED(seek->SetTimeFormat(&TIME_FORMAT_FRAME));
    LONGLONG frames = 0;
    ASSERT_HRESULT_SUCCEEDED(seek->GetDuration(&frames));
    EXPECT_EQ(frames, 60);
  }
  {
    Graph g;
    CComPtr<IBaseFilter> split = g.Open(mpg, CLSID_MPEG1Splitter);
    ASSERT_TRUE(split);
    const CMediaType vt = FirstType(PinByMajor(split, MEDIATYPE_Video));
    EXPECT_TRUE(vt.formattype == FORMAT_MPEGVideo);
    EXPECT_TRUE(vt.subtype == MEDIASUBTYPE_MPEG1Payload);
    // An MPEG1VIDEOINFO starts with a VIDEOINFOHEADER, so the same cast works for
    // FORMAT_MPEGVideo.
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(vt.pbFormat)->AvgTimePerFrame, kFrameDuration);
    const CMediaType at = FirstType(PinByMajor(split, MEDIATYPE_Audio));
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(at.pbFormat)->wFormatTag, WAVE_FORMAT_MPEG);
  }
  {
    Graph g;
    CComPtr<IBaseFilter> split = g.Open(mp3, CLSID_MPEG1Splitter);
    ASSERT_TRUE(split);
    // The same splitter gives layer III its own format tag, while the layer II audio of the .mpg
    // above has the general MPEG tag.
    const CMediaType at = FirstType(PinByMajor(split, MEDIATYPE_Audio));
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(at.pbFormat)->wFormatTag, WAVE_FORMAT_MPEGLAYER3);
  }
  {
    Graph g;
    CComPtr<IBaseFilter> split = g.Open(raw, CLSID_AviSplitter);
    ASSERT_TRUE(split);
    const CMediaType vt = FirstType(PinByMajor(split, MEDIATYPE_Video));
    EXPECT_TRUE(vt.subtype == MEDIASUBTYPE_RGB24);
    // Uncompressed frames don't depend on each other, so the type must not claim temporal
    // compression.
    EXPECT_FALSE(vt.bTemporalCompression);
    // A positive height means the rows are stored bottom-up, the usual order for RGB in
    // DirectShow.
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(vt.pbFormat)->bmiHeader.biHeight, kHeight);
    // RGB rows are padded to a multiple of four bytes, so this plain product is right only while
    // kWidth * 3 divides by four.
    EXPECT_EQ(vt.lSampleSize, ULONG(kWidth * 3 * kHeight));
  }
}

TEST(FilterMapper, FindsTheSplittersAndDecodersTheEngineSearchesFor) {
  CoInitialize(nullptr);
  {
    CComPtr<IFilterMapper2> mapper;
    ASSERT_HRESULT_SUCCEEDED(mapper.CoCreateInstance(CLSID_FilterMapper2));
    // Gives the class of the first filter the mapper lists for the input type, or GUID_NULL when
    // nothing matches or the filter can't be created. The types are passed as pairs of major type
    // and subtype, so the count of 1 stands for both GUIDs of in. Without out the output type is
    // left open.
    auto first = [&](const GUID& major, const GUID& sub, BOOL exact, DWORD merit, const GUID* out) {
      const GUID in[2] = {major, sub};
      CComPtr<IEnumMoniker> list;
      CLSID clsid = GUID_NULL;
      if (FAILED(mapper->EnumMatchingFilters(&list, 0, exact, merit, TRUE, 1, in, nullptr, nullptr, FALSE, TRUE,
                                             out ? 1 : 0, out, nullptr, nullptr)))
        return clsid;
      IMoniker* m = nullptr;
      if (list->Next(1, &m, nullptr) == S_OK) {
        CComPtr<IBaseFilter> f;
        // The moniker only names the filter. It has to be bound to an instance before GetClassID
        // can be asked.
        if (SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f))))
          f->GetClassID(&clsid);
        m->Release();
      }
      return clsid;
    };
    EXPECT_TRUE(first(MEDIATYPE_Stream, MEDIASUBTYPE_Avi, TRUE, 0x200001, nullptr) == CLSID_AviSplitter);
    EXPECT_TRUE(first(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System, TRUE, 0x200001, nullptr) == CLSID_MPEG1Splitter);
    EXPECT_TRUE(first(MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, TRUE, 0x200001, nullptr) == CLSID_WAVEParser);
    EXPECT_TRUE(first(MEDIATYPE_Stream, MEDIASUBTYPE_QTMovie, TRUE, 0x200001, nullptr) == CLSID_MOVReader);
    // The file source does announce this subtype, but no filter is expected to take it at this
    // merit with an exact match.
    EXPECT_TRUE(first(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, TRUE, 0x200001, nullptr) == GUID_NULL);
    // GUID_NULL as subtype is a wildcard: a decoder to video of any subtype will do.
    const GUID anyVideo[2] = {MEDIATYPE_Video, GUID_NULL};
    const GUID pcm[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    // Subtypes made from a FOURCC share all but Data1, so any of them can serve as the template
    // for another code.
    GUID xvid = MEDIASUBTYPE_MJPG;
    xvid.Data1 = MAKEFOURCC('X', 'V', 'I', 'D');
    for (const GUID& sub : {MEDIASUBTYPE_MJPG, xvid, MEDIASUBTYPE_MPEG1Payload})
      EXPECT_TRUE(first(MEDIATYPE_Video, sub, TRUE, 0x200000, anyVideo) != GUID_NULL);
    // Here the match is not exact, so a filter registered with wildcard types counts too. Which
    // decoder is found doesn't matter, only that there is one.
    EXPECT_TRUE(first(MEDIATYPE_Audio, MEDIASUBTYPE_MP3, FALSE, 0x200001, pcm) != GUID_NULL);
  }
  CoUninitialize();
}

namespace {

// The file name, the ffmpeg output options and the splitter for one container. The name also
// labels failures and the reference picture.
struct SeekCase {
  const char* file;
  const char* codec;
  const CLSID* splitter;
};

// Frame numbers delivered for a seek to [start, stop) through the given chain.
std::vector<int> SeekFrames(const std::string& path, const CLSID& splitterId, REFERENCE_TIME start, REFERENCE_TIME stop,
                            std::vector<Sample>* samples, const GUID& rgb = MEDIASUBTYPE_RGB24) {
  Collector sink;  // outlives the graph, which holds it
  Graph g;
  CComPtr<IBaseFilter> split = g.Open(path, splitterId);
  // A step that fails gives an empty list and leaves samples untouched, as does a run that ends in
  // anything but EC_COMPLETE.
  if (!split) return {};
  CComPtr<IPin> video = PinByMajor(split, MEDIATYPE_Video);
  CComPtr<IMediaSeeking> seek;
  if (!video || FAILED(video.QueryInterface(&seek))) return {};
  // SetPositions takes pointers it may write through, so it gets copies. The seek is made on the
  // splitter's own output, before anything is connected to it.
  LONGLONG a = start, b = stop;
  if (FAILED(seek->SetPositions(&a, AM_SEEKING_AbsolutePositioning, &b, AM_SEEKING_AbsolutePositioning))) return {};
  CComPtr<IPin> out = video;
  // Video that already has the wanted layout goes straight to the grabber; anything else passes
  // the AVI decompressor first.
  if (FirstType(video).subtype != rgb) {
    CComPtr<IBaseFilter> dec = g.Add(CLSID_AVIDec, u"AVI Decompressor");
    if (!dec || FAILED(g.gb->Connect(video, PinOf(dec, PINDIR_INPUT)))) return {};
    out = static_cast<IPin*>(PinOf(dec, PINDIR_OUTPUT));  // CComPtr's move assignment does not compile
  }
  if (!AddGrabber(g, out, &sink, MEDIATYPE_Video, rgb)) return {};
  if (g.RunToEnd() != EC_COMPLETE) return {};
  *samples = sink.Take();
  std::vector<int> got;
  // RGB24 has 3 bytes a pixel and RGB32 has 4; the rest are taken as 16-bit, so an 8-bit layout
  // can't be read here. Since RGB565 and RGB555 both have 2 bytes, the last argument of
  // FrameIndexOf tells them apart.
  const int bpp = rgb == MEDIASUBTYPE_RGB24 ? 3 : rgb == MEDIASUBTYPE_RGB32 ? 4 : 2;
  for (const Sample& s : *samples) got.push_back(FrameIndexOf(s.bytes.data(), kWidth, kHeight, bpp, rgb == MEDIASUBTYPE_RGB565));
  return got;
}

}  // namespace

TEST(Splitter, SeekDeliversExactlyTheFramesOfTheInterval) {
  Fixtures fx;
  // The cases differ in how far the wanted frame is from a key frame. Every raw and MJPEG frame
  // stands alone. With key frames at 0, 45 and 90 in mpeg4.avi, frame 59 can be decoded only from
  // frame 45 on, and frames 45 to 58 must not reach the grabber.
  const SeekCase cases[] = {
      {"raw.avi", "-pix_fmt bgr24 -c:v rawvideo", &CLSID_AviSplitter},
      {"mjpeg.avi", "-c:v mjpeg -q:v 3", &CLSID_AviSplitter},
      {"mpeg4.avi", "-c:v mpeg4 -bf 0 -q:v 3 -g 45", &CLSID_AviSplitter},
      {"sys.mpg", "-c:v mpeg1video -q:v 3 -g 15 -f mpeg", &CLSID_MPEG1Splitter},
      {"m.mov", "-c:v mjpeg -q:v 3", &CLSID_MOVReader},
  };
  for (const SeekCase& c : cases) {
    const std::string path = fx.File(c.file, IndexedVideoInput(6) + " " + c.codec);
    ASSERT_FALSE(path.empty());
    std::vector<Sample> samples;
    // 2.0 s lies in frame 59; frame 119 is the last to start before 4.0 s.
    EXPECT_EQ(SeekFrames(path, *c.splitter, 20000000, 40000000, &samples), Range(59, 119)) << c.file;
    ASSERT_FALSE(samples.empty());
    // Stamped from the seek start: the first frame holds the start.
    EXPECT_LE(samples.front().start, 0) << c.file;
    // Frame 59 runs from 1.9686 s to 2.002 s. Counted from the seek to 2.0 s, it starts near
    // -313,667 and stops near 20,000 units, so it straddles zero.
    EXPECT_GT(samples.front().stop, 0) << c.file;
    // Strictly rising starts rule out a repeated stamp as well as frames out of order.
    for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_GT(samples[i].start, samples[i - 1].start) << c.file;
    // The picture itself, edges included, is ffmpeg's decode of frame 59.
    const std::string ref = fx.dir.File(std::string(c.file) + ".raw");
    // The grabbed picture is bottom-up and ffmpeg writes top-down, hence vflip. The escaped comma
    // belongs to the select expression; a bare one would end the filter.
    ASSERT_TRUE(Sh(Ffmpeg() + "-i " + path + " -vf \"select=eq(n\\,59),vflip\" -frames:v 1 -pix_fmt bgr24 -f rawvideo " + ref));
    const auto want = ReadFile(ref);
    // Compare reads both buffers by the same dimensions, so their sizes must agree first.
    ASSERT_EQ(want.size(), samples.front().bytes.size());
    const PictureDiff d = Compare(want.data(), samples.front().bytes.data(), kWidth, kHeight, 3);
    EXPECT_LE(d.all, 2) << c.file;
    EXPECT_LE(d.edges, 2) << c.file;
  }
  // Other RGB layouts of the decoder.
  std::vector<Sample> samples;
  // The interval is 0.1 s: frame 2 starts at 0.0667 s and frame 3 at 0.1001 s, just too late. The
  // file is the one the loop made.
  EXPECT_EQ(SeekFrames(fx.dir.File("mjpeg.avi"), CLSID_AviSplitter, 0, 1000000, &samples, MEDIASUBTYPE_RGB565), Range(0, 2));
  EXPECT_EQ(SeekFrames(fx.dir.File("mjpeg.avi"), CLSID_AviSplitter, 0, 1000000, &samples, MEDIASUBTYPE_RGB32), Range(0, 2));
  // SeekFrames replaces the vector, so these are the samples of the RGB32 run alone.
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].bytes.size(), std::size_t(kWidth) * 4 * kHeight);
}

TEST(Splitter, EmptyOrLateSegmentsEndAtOnce) {
  Fixtures fx;
  const std::string path = fx.File("m.avi", IndexedVideoInput(2) + " -c:v mjpeg");
  // In turn: start equal to stop, stop before start, and a start at 3 s in a file of 2 s. Each run
  // must deliver nothing.
  for (auto [start, stop] : {std::pair<REFERENCE_TIME, REFERENCE_TIME>{10000000, 10000000}, {15000000, 5000000}, {30000000, 40000000}}) {
    std::vector<Sample> samples;
    EXPECT_TRUE(SeekFrames(path, CLSID_AviSplitter, start, stop, &samples).empty());
    EXPECT_TRUE(samples.empty());
  }
}

TEST(Splitter, KeyFrameSeekStartsAtTheKeyFrameBefore) {
  Fixtures fx;
  // The huge scene-change threshold keeps the encoder from adding key frames of its own, so they
  // lie at 0, 30, 60 and 90 only. The expected position depends on that.
  const std::string path = fx.File("k.avi", IndexedVideoInput(4) + " -c:v mpeg4 -bf 0 -g 30 -sc_threshold 1000000000");
  Collector sink;  // outlives the graph, which holds it
  Graph g;
  CComPtr<IBaseFilter> split = g.Open(path, CLSID_AviSplitter);
  ASSERT_TRUE(split);
  CComPtr<IPin> video = PinByMajor(split, MEDIATYPE_Video);
  CComPtr<IMediaSeeking> seek;
  ASSERT_HRESULT_SUCCEEDED(video.QueryInterface(&seek));
  LONGLONG a = 20000000, b = 25000000;
  // SeekToKeyFrame moves the start back from frame 59, which holds 2.0 s, to the key frame before
  // it. ReturnTime has the position really used written into a.
  ASSERT_HRESULT_SUCCEEDED(seek->SetPositions(&a, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame | AM_SEEKING_ReturnTime,
                                              &b, AM_SEEKING_AbsolutePositioning));
  // Key frames every 30 frames: frame 30 starts at 1.001 s.
  EXPECT_EQ(a, 10010000);
  CComPtr<IBaseFilter> dec = g.Add(CLSID_AVIDec, u"AVI Decompressor");
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(video, PinOf(dec, PINDIR_INPUT)));
  ASSERT_TRUE(AddGrabber(g, PinOf(dec, PINDIR_OUTPUT), &sink, MEDIATYPE_Video, MEDIASUBTYPE_RGB24));
  ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
  const auto samples = sink.Take();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(FrameIndexOf(samples.front().bytes.data(), kWidth, kHeight, 3), 30);
  // Stamps count from the key frame that was chosen and not from the 2.0 s asked for. A start
  // below zero would mean the request was used.
  EXPECT_EQ(samples.front().start, 0);
}

TEST(Splitter, AudioSeekIsSampleExact) {
  Fixtures fx;
  const std::string wav = fx.File("a.wav", "-f lavfi -i \"sine=frequency=440:sample_rate=44100:d=6\" -ac 2 -c:a pcm_s16le");
  const std::string mp3 = fx.File("a.mp3", "-f lavfi -i \"sine=frequency=300:sample_rate=44100:d=6\" -c:a libmp3lame -b:a 192k");
  struct Case {
    std::string path;
    const CLSID* splitter;
    // When set, the output must equal ffmpeg's bit for bit. Otherwise 16-bit values may differ by
    // up to 2, after a stretch at the start that is not compared.
    bool exact;
  } cases[] = {{wav, &CLSID_WAVEParser, true}, {mp3, &CLSID_MPEG1Splitter, false}};
  for (const Case& c : cases) {
    Collector sink;  // outlives the graph, which holds it
    Graph g;
    CComPtr<IBaseFilter> split = g.Open(c.path, *c.splitter);
    ASSERT_TRUE(split);
    CComPtr<IPin> audio = PinByMajor(split, MEDIATYPE_Audio);
    CComPtr<IMediaSeeking> seek;
    ASSERT_HRESULT_SUCCEEDED(audio.QueryInterface(&seek));
    LONGLONG a = 20000000, b = 40000000;
    ASSERT_HRESULT_SUCCEEDED(seek->SetPositions(&a, AM_SEEKING_AbsolutePositioning, &b, AM_SEEKING_AbsolutePositioning));
    CComPtr<IBaseFilter> acm = g.Add(CLSID_ACMWrapper, u"Audio Decoder");
    ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(audio, PinOf(acm, PINDIR_INPUT)));
    ASSERT_TRUE(AddGrabber(g, PinOf(acm, PINDIR_OUTPUT), &sink, MEDIATYPE_Audio, MEDIASUBTYPE_PCM));
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    std::vector<std::uint8_t> pcm;
    const auto samples = sink.Take();
    ASSERT_FALSE(samples.empty());
    // Audio can be cut at any sample, so the first block starts exactly at the seek position,
    // unlike video, where the frame holding it starts earlier.
    EXPECT_EQ(samples.front().start, 0);
    // The block sizes don't matter for the comparison, so all output is joined into one run of
    // bytes.
    for (const Sample& s : samples) pcm.insert(pcm.end(), s.bytes.begin(), s.bytes.end());
    if (c.exact) {
      // PCM comes in samples of 10 ms.
      EXPECT_EQ(samples.front().bytes.size(), 441u * 4);
      // 441 sample frames at 44,100 Hz last 10 ms, which is 100,000 units; at 4 bytes for 16-bit
      // stereo they take 1,764 bytes.
      EXPECT_EQ(samples.front().stop, 100000);
    }
    ASSERT_TRUE(Sh(Ffmpeg() + "-ss 2 -i " + c.path + " -t 2 -f s16le " + fx.dir.File("ref.pcm")));
    const auto ref = ReadFile(fx.dir.File("ref.pcm"));
    // The chain may deliver more than ffmpeg's two seconds but not less, because the loop below
    // indexes pcm up to the length of ref.
    ASSERT_GE(pcm.size(), ref.size());
    // Values are built from two bytes, low byte first, and made signed before subtracting as int,
    // so a large difference can't wrap. Counting them gives one failure for a file and not one for
    // each value.
    std::size_t differ = 0;
    // The MP3 decoder settles within its first frame after a seek.
    for (std::size_t i = c.exact ? 0 : 4 * 1152; i + 1 < ref.size(); i += 2)
      if (std::abs(int(std::int16_t(ref[i] | ref[i + 1] << 8)) - int(std::int16_t(pcm[i] | pcm[i + 1] << 8))) > (c.exact ? 0 : 2))
        ++differ;
    EXPECT_EQ(differ, 0u) << c.path;
  }
}

TEST(Splitter, InactiveOutputsDropTheirPackets) {
  Fixtures fx;
  const std::string path = fx.File("av.avi", IndexedVideoInput(3) + " -f lavfi -i sine=d=3 -c:v mjpeg -c:a pcm_s16le");
  // Only the audio is connected: the run completes although video is never taken.
  Collector sink;  // outlives the graph, which holds it
  Graph g;
  CComPtr<IBaseFilter> split = g.Open(path, CLSID_AviSplitter);
  ASSERT_TRUE(split);
  ASSERT_TRUE(AddGrabber(g, PinByMajor(split, MEDIATYPE_Audio), &sink, MEDIATYPE_Audio, MEDIASUBTYPE_PCM));
  ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
  std::size_t bytes = 0;
  for (const Sample& s : sink.Take()) bytes += s.bytes.size();
  // Mono 16-bit audio of 3 s is 3 * 44100 * 2 = 264,600 bytes. The tolerance of 4,410 bytes is 50
  // ms.
  EXPECT_NEAR(double(bytes), 3.0 * 44100 * 2, 44100 * 2 * 0.05);
}

TEST(ColourConverter, ConvertsAnyVideoToEachRgbLayout) {
  Fixtures fx;
  const std::string raw = fx.File("raw.avi", IndexedVideoInput(1) + " -pix_fmt bgr24 -c:v rawvideo");
  // The tag is written into the AVI header, so that the YUV stream is marked as YUY2.
  const std::string yuy2 = fx.File("yuy2.avi", IndexedVideoInput(1) + " -pix_fmt yuyv422 -c:v rawvideo -vtag YUY2");
  struct Case {
    std::string path;
    GUID out;
    int bpp;
  } cases[] = {{raw, MEDIASUBTYPE_RGB32, 4}, {raw, MEDIASUBTYPE_RGB565, 2}, {raw, MEDIASUBTYPE_RGB555, 2},
               {raw, MEDIASUBTYPE_RGB8, 1},  {yuy2, MEDIASUBTYPE_RGB24, 3}};
  for (const Case& c : cases) {
    Collector sink;  // outlives the graph, which holds it
    Graph g;
    CComPtr<IBaseFilter> split = g.Open(c.path, CLSID_AviSplitter);
    ASSERT_TRUE(split) << c.path;
    CComPtr<IBaseFilter> colour = g.Add(CLSID_Colour, u"Color");
    ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(PinByMajor(split, MEDIATYPE_Video), PinOf(colour, PINDIR_INPUT)));
    // The type given to the grabber is what makes the converter choose the layout: its output can
    // connect only as c.out.
    CComPtr<ISampleGrabber> grab = AddGrabber(g, PinOf(colour, PINDIR_OUTPUT), &sink, MEDIATYPE_Video, c.out);
    ASSERT_TRUE(grab);
    AM_MEDIA_TYPE mt{};
    ASSERT_HRESULT_SUCCEEDED(grab->GetConnectedMediaType(&mt));
    EXPECT_EQ(mt.lSampleSize, ULONG(kWidth * c.bpp * kHeight));
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    EXPECT_EQ(vih->AvgTimePerFrame, kFrameDuration);
    const bool palette = c.out == MEDIASUBTYPE_RGB8;
    if (palette) {
      // The palette follows the VIDEOINFOHEADER: 256 entries of 4 bytes make 1024. This must hold
      // before the table is copied from there.
      ASSERT_GE(mt.cbFormat, sizeof(VIDEOINFOHEADER) + 1024);
      EXPECT_EQ(vih->bmiHeader.biClrUsed, 256u);
    }
    std::vector<std::uint8_t> lut;
    // Copied now because FreeMediaType releases the format block, after which vih and pbFormat
    // must not be used.
    if (palette) lut.assign(mt.pbFormat + sizeof(VIDEOINFOHEADER), mt.pbFormat + sizeof(VIDEOINFOHEADER) + 1024);
    FreeMediaType(mt);
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    const auto samples = sink.Take();
    // One second of input gives 30 frames, and none may be lost or doubled on the way through the
    // converter.
    ASSERT_EQ(samples.size(), 30u);
    std::vector<int> got;
    for (const Sample& s : samples) {
      ASSERT_EQ(s.bytes.size(), std::size_t(kWidth) * c.bpp * kHeight);
      if (palette) {
        // Through the palette to 24 bits, then read as usual.
        std::vector<std::uint8_t> rgb(std::size_t(kWidth) * 3 * kHeight);
        // Palette entries are stored blue, green, red and a spare byte. The first three are in the
        // byte order of RGB24, so they are copied as they are and the fourth is skipped.
        for (std::size_t i = 0; i < s.bytes.size(); ++i)
          for (int k = 0; k < 3; ++k) rgb[i * 3 + k] = lut[std::size_t(s.bytes[i]) * 4 + k];
        got.push_back(FrameIndexOf(rgb.data(), kWidth, kHeight, 3));
      } else {
        // Only RGB565 sets the flag; RGB555 has the same 2 bytes a pixel but is read with it off.
        got.push_back(FrameIndexOf(s.bytes.data(), kWidth, kHeight, c.bpp, c.out == MEDIASUBTYPE_RGB565));
      }
    }
    EXPECT_EQ(got, Range(0, 29)) << c.path;
  }
}

TEST(Splitter, GraphSeekingReachesTheSplitterThroughTheChain) {
  Fixtures fx;
  const std::string path = fx.File("s.avi", IndexedVideoInput(3) + " -c:v mjpeg");
  Collector sink;  // outlives the graph, which holds it
  Graph g;
  CComPtr<IBaseFilter> split = g.Open(path, CLSID_AviSplitter);
  ASSERT_TRUE(split);
  CComPtr<IBaseFilter> dec = g.Add(CLSID_AVIDec, u"AVI Decompressor");
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(PinByMajor(split, MEDIATYPE_Video), PinOf(dec, PINDIR_INPUT)));
  ASSERT_TRUE(AddGrabber(g, PinOf(dec, PINDIR_OUTPUT), &sink, MEDIATYPE_Video, MEDIASUBTYPE_RGB24));
  CComPtr<IMediaSeeking> seek;
  // This time the graph itself is asked and not the splitter's pin, so the calls have to travel
  // upstream through the grabber and the decoder.
  ASSERT_HRESULT_SUCCEEDED(g.gb.QueryInterface(&seek));
  // Compared with S_OK because S_FALSE, the answer for an unsupported format, is a success code as
  // well.
  EXPECT_EQ(seek->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
  ASSERT_HRESULT_SUCCEEDED(seek->SetTimeFormat(&TIME_FORMAT_FRAME));
  LONGLONG frames = 0;
  ASSERT_HRESULT_SUCCEEDED(seek->GetDuration(&frames));
  EXPECT_EQ(frames, 90);
  // Media time has to be restored before the seek, or 20000000 would be taken as a frame number.
  ASSERT_HRESULT_SUCCEEDED(seek->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
  LONGLONG a = 20000000, b = 25000000;
  ASSERT_HRESULT_SUCCEEDED(seek->SetPositions(&a, AM_SEEKING_AbsolutePositioning, &b, AM_SEEKING_AbsolutePositioning));
  // The higher rate must not cost frames: all those from 2.0 s up to 2.5 s are expected, 59 to 74,
  // as frame 75 starts at 2.5025 s.
  ASSERT_HRESULT_SUCCEEDED(seek->SetRate(10.0));
  ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
  std::vector<int> got;
  for (const Sample& s : sink.Take()) got.push_back(FrameIndexOf(s.bytes.data(), kWidth, kHeight, 3));
  EXPECT_EQ(got, Range(59, 74));
}

TEST(Splitter, OneGraphRunsClipAfterClip) {
  Fixtures fx;
  // Key frames come at least every 20 frames, so the later clips start between two of them and
  // need decoding from an earlier frame. The third clip also goes back in the file.
  const std::string path = fx.File("c.avi", IndexedVideoInput(4) + " -c:v mpeg4 -bf 0 -g 20");
  Collector sink;  // outlives the graph, which holds it
  Graph g;
  CComPtr<IBaseFilter> split = g.Open(path, CLSID_AviSplitter);
  ASSERT_TRUE(split);
  CComPtr<IPin> video = PinByMajor(split, MEDIATYPE_Video);
  CComPtr<IBaseFilter> dec = g.Add(CLSID_AVIDec, u"AVI Decompressor");
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(video, PinOf(dec, PINDIR_INPUT)));
  ASSERT_TRUE(AddGrabber(g, PinOf(dec, PINDIR_OUTPUT), &sink, MEDIATYPE_Video, MEDIASUBTYPE_RGB24));
  CComPtr<IMediaSeeking> seek;
  ASSERT_HRESULT_SUCCEEDED(video.QueryInterface(&seek));
  // Clips as the conversion job runs them: seek on the stopped graph, run, stop.
  const std::pair<REFERENCE_TIME, REFERENCE_TIME> clips[] = {{0, 10000000}, {25000000, 30000000}, {10000000, 20000000}};
  // Frame 29 ends the first clip and opens the third: it runs from 0.9676 s to 1.001 s, so it
  // starts before 1.0 s and also holds 1.0 s. In the same way frame 74 holds 2.5 s.
  const std::pair<int, int> frames[] = {{0, 29}, {74, 89}, {29, 59}};
  for (int i = 0; i < 3; ++i) {
    LONGLONG a = clips[i].first, b = clips[i].second;
    ASSERT_HRESULT_SUCCEEDED(seek->SetPositions(&a, AM_SEEKING_AbsolutePositioning, &b, AM_SEEKING_AbsolutePositioning));
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE) << i;
    // EC_COMPLETE doesn't stop the graph by itself. It is stopped here so that the next seek finds
    // it stopped.
    ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
    std::vector<int> got;
    // Take empties the collector, so each clip is checked against its own frames only.
    for (const Sample& s : sink.Take()) got.push_back(FrameIndexOf(s.bytes.data(), kWidth, kHeight, 3));
    EXPECT_EQ(got, Range(frames[i].first, frames[i].second)) << i;
  }
}

TEST(Splitter, PositionsFollowPlaybackAfterASeek) {
  Fixtures fx;
  const std::string avi = fx.File("v.avi", IndexedVideoInput(3) + " -c:v mjpeg");
  ASSERT_FALSE(avi.empty());
  Collector sink;
  Graph g;
  CComPtr<IBaseFilter> split = g.Open(avi, CLSID_AviSplitter);
  ASSERT_TRUE(split);
  CComPtr<IBaseFilter> dec = g.Add(CLSID_AVIDec, u"AVI Decompressor");
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(PinByMajor(split, MEDIATYPE_Video), PinOf(dec, PINDIR_INPUT)));
  ASSERT_TRUE(AddGrabber(g, PinOf(dec, PINDIR_OUTPUT), &sink, MEDIATYPE_Video, MEDIASUBTYPE_RGB24));
  CComPtr<IMediaSeeking> seek;
  ASSERT_HRESULT_SUCCEEDED(g.gb.QueryInterface(&seek));
  LONGLONG start = 10000000, stop = 0, current = -1, now = -1;
  // The stop is the graph's own duration and not a fixed number, because the 90 frames last 3.003
  // s. The last check is measured against it.
  ASSERT_HRESULT_SUCCEEDED(seek->GetDuration(&stop));
  ASSERT_HRESULT_SUCCEEDED(seek->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning));
  ASSERT_HRESULT_SUCCEEDED(seek->GetPositions(&current, nullptr));
  // Before the run the position is the seek start, which shows that the seek was taken.
  EXPECT_EQ(current, start);
  ASSERT_EQ(g.RunToEnd(30), EC_COMPLETE);
  // After the last frame both calls tell where playback got to, not the seek start.
  ASSERT_HRESULT_SUCCEEDED(seek->GetPositions(&current, nullptr));
  ASSERT_HRESULT_SUCCEEDED(seek->GetCurrentPosition(&now));
  EXPECT_EQ(current, now);
  // 700,000 units are 70 ms, a little over two frames. The last frame starts at 2.9696 s, about 33
  // ms before the end, so a position there passes while the seek start of 1 s fails.
  EXPECT_GT(current, stop - 700000);
  g.control->Stop();
}
