// Probing sources through MediaDet, matched against what ffprobe reports,
// and the engine's catalogues matched against the system's own lists.
#include "graph_test_fixture.h"
#include "media_engine.h"

#include <gdiplus/gdiplus.h>
#include <win32/text.h>

#include <cstdlib>
#include <fstream>

using namespace graphtest;

namespace {

// COM is started before a test creates its engine. The engines are locals of the test bodies, so
// they release their interfaces before TearDown shuts COM down.
class MediaProbe : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_FALSE(dir.Path().empty());
  }
  void TearDown() override { CoUninitialize(); }
  TempDir dir;
};

// "hh:mm:ss.mmm" back to seconds.
double Seconds(const std::string& text) {
  // Scanning stops after the fourth number, so the rest of a caption may follow: "00:00:02.000,
  // fps 25]" gives 2.0. The last field is read as whole milliseconds and needs its three digits.
  // Text that does not start with a full time gives -1.
  int h = 0, m = 0, s = 0, ms = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4) return -1;
  return h * 3600.0 + m * 60.0 + s + ms / 1000.0;
}

// One generated source: the file name, whose extension also picks the container unless the
// arguments name one, the ffmpeg arguments, and the streams the engine should find.
struct ProbeCase {
  const char* name;
  const char* arguments;
  bool video, audio;
};

// Generates each source, analyses it with a fresh engine and compares caption, flags and stream
// values with what ffprobe reads from the same file. Lengths may differ by 0.1 s.
TEST_F(MediaProbe, CaptionsAndFlagsAgreeWithFfprobe) {
  const ProbeCase cases[] = {
      {"clip.avi", "-f lavfi -i testsrc=s=322x240:r=25:d=2 -f lavfi -i sine=d=2:sample_rate=22050 -c:v mjpeg -c:a pcm_s16le",
       true, true},
      {"clip.mpg", "-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i sine=d=2 -c:v mpeg1video -c:a mp2 -f mpeg", true,
       true},
      {"clip.mov", "-f lavfi -i testsrc=s=176x144:r=25:d=2 -f lavfi -i sine=d=2 -ac 2 -c:v mjpeg -c:a pcm_s16le", true,
       true},
      {"ntsc.avi", "-f lavfi -i testsrc=s=160x120:r=30000/1001:d=2 -c:v mjpeg", true, false},
      {"tone.wav", "-f lavfi -i sine=d=2:sample_rate=8000 -c:a pcm_u8", false, true},
      {"tone.mp3", "-f lavfi -i sine=d=2:sample_rate=44100 -ac 2 -c:a libmp3lame -b:a 128k", false, true},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(c.name);
    ASSERT_TRUE(MakeMedia(c.arguments, file));
    CMediaEngine engine;
    // A stale value that the analysis must replace: with the frame time for video, with 0 for a
    // source that has only audio.
    engine.m_llSourceFrameDuration = 123;
    const std::string caption = engine.AnalyseSource(file);
    EXPECT_EQ(engine.m_bSourceHasVideo != FALSE, c.video);
    EXPECT_EQ(engine.m_bSourceHasAudio != FALSE, c.audio);
    const double length = ProbeDuration(file);
    if (c.video) {
      const std::string size = Probe(file, "stream=width,height", "v:0");
      const std::string rate = Probe(file, "stream=r_frame_rate", "v:0");
      int num = 0, den = 1;
      // ffprobe gives the rate as a fraction, such as "25/1" or "30000/1001".
      std::sscanf(rate.c_str(), "%d/%d", &num, &den);
      const int fps = int(num / den);  // 29.97 shows as 29
      const std::string width = size.substr(0, size.find('\n')), height = size.substr(size.find('\n') + 1);
      const std::string head = std::string("Selvane - ") + c.name + " [" + width + "x" + height + ", ";
      ASSERT_EQ(caption.compare(0, head.size(), head), 0) << caption;
      // The end of the caption is compared separately because the length in the middle is only
      // checked within a tolerance.
      EXPECT_EQ(caption.substr(caption.size() - (", fps " + std::to_string(fps) + "]").size()),
                ", fps " + std::to_string(fps) + "]");
      EXPECT_NEAR(Seconds(caption.substr(head.size())), length, 0.1) << caption;
      // The frame time in 100 ns units: 25/1 gives 400000, and 30000/1001 gives 333666.67, so the
      // tolerance of 1 accepts rounding either way.
      EXPECT_NEAR(double(engine.m_llSourceFrameDuration), 1e7 * den / num, 1.0);
    } else {
      // Without video the caption holds only the length, in round brackets, with no size or frame
      // rate.
      const std::string head = std::string("Selvane - ") + c.name + " (";
      ASSERT_EQ(caption.compare(0, head.size(), head), 0) << caption;
      EXPECT_EQ(caption.back(), ')');
      EXPECT_NEAR(Seconds(caption.substr(head.size())), length, 0.1) << caption;
      EXPECT_EQ(engine.m_llSourceFrameDuration, 0);
    }
    if (c.audio) {
      EXPECT_EQ(std::to_string(engine.m_nSourceSampleRate), Probe(file, "stream=sample_rate", "a:0"));
      EXPECT_EQ(std::to_string(engine.m_nSourceChannels), Probe(file, "stream=channels", "a:0"));
      // ffprobe reports 0 bits for compressed audio such as MP3, where the engine is expected to
      // say 2 bytes. For PCM the value is divided: 8 bits give 1 byte, 16 bits give 2.
      const int bits = std::atoi(Probe(file, "stream=bits_per_sample", "a:0").c_str());
      EXPECT_EQ(engine.m_nSourceBytesPerSample, bits ? bits / 8 : 2);
    }
  }
}

// The flags start as TRUE to show that a missing file clears them, while the frame duration from
// before is left as it was.
TEST_F(MediaProbe, MissingFileAndTextFile) {
  CMediaEngine engine;
  engine.m_bSourceHasAudio = engine.m_bSourceHasVideo = TRUE;
  engine.m_llSourceFrameDuration = 400000;
  EXPECT_EQ(engine.AnalyseSource(dir.File("gone.avi")), "Selvane - File don't exist");
  EXPECT_FALSE(engine.m_bSourceHasAudio);
  EXPECT_FALSE(engine.m_bSourceHasVideo);
  EXPECT_EQ(engine.m_llSourceFrameDuration, 400000);

  const std::string text = dir.File("readme.avi");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // engine opens the file.
  std::ofstream(text) << "plain words, no frames\n";
  EXPECT_EQ(engine.AnalyseSource(text), "Selvane - Unknown file format");
  EXPECT_FALSE(engine.m_bSourceHasVideo);
  HRESULT hr = S_OK;
  EXPECT_EQ(engine.GetMediaLengthText(text, &hr), "");
  EXPECT_TRUE(FAILED(hr));
}

// Only the width is set before the first probe, and that still counts as unset: both values are
// replaced by 322x240. With width and height both given, 100x50 stays.
TEST_F(MediaProbe, VideoSizeFillsOnlyAnUnsetSize) {
  const std::string file = dir.File("clip.avi");
  ASSERT_TRUE(MakeMedia("-f lavfi -i testsrc=s=322x240:r=25:d=1 -c:v mjpeg", file));
  CMediaEngine engine;
  engine.m_resizeSettings.nWidth = 640;
  engine.ProbeVideoSize(file);
  EXPECT_EQ(engine.m_resizeSettings.nWidth, 322);
  EXPECT_EQ(engine.m_resizeSettings.nHeight, 240);
  engine.m_resizeSettings.nWidth = 100;
  engine.m_resizeSettings.nHeight = 50;
  engine.ProbeVideoSize(file);
  EXPECT_EQ(engine.m_resizeSettings.nWidth, 100);
  EXPECT_EQ(engine.m_resizeSettings.nHeight, 50);
}

// The names a category lists, straight from the system device enumerator.
std::vector<std::string> CategoryNames(REFCLSID category) {
  std::vector<std::string> names;
  CComPtr<ICreateDevEnum> devices;
  CComPtr<IEnumMoniker> monikers;
  // An empty category returns S_FALSE and no enumerator, which is why the test is for S_OK and not
  // just for success.
  if (FAILED(devices.CoCreateInstance(CLSID_SystemDeviceEnum)) ||
      devices->CreateClassEnumerator(category, &monikers, 0) != S_OK)
    return names;
  for (;;) {
    CComPtr<IMoniker> m;
    ULONG n = 0;
    if (monikers->Next(1, &m, &n) != S_OK) break;
    CComPtr<IPropertyBag> bag;
    // Binding to storage opens only the entry's properties, so a name can be read even if the
    // filter itself cannot be created.
    m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
    VARIANT v;
    VariantInit(&v);
    if (bag && SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr))) names.push_back(BstrToUtf8(v.bstrVal));
    // Frees the string that Read returned. It also works when nothing was read, since the variant
    // was initialised as empty.
    VariantClear(&v);
  }
  return names;
}

// Loads the three catalogues, compares them entry by entry with lists read directly from the
// system, and then checks the lookups. Comparing whole vectors covers order and duplicates as well
// as names.
TEST_F(MediaProbe, CataloguesListTheSystemsEntriesInItsOrderAndFindThemByExactName) {
  CMediaEngine engine;
  engine.m_nJpegQuality = 73;
  engine.LoadVideoCompressors();
  engine.LoadAudioCompressors();
  engine.LoadImageEncoders();
  engine.m_nJpegQuality = 20;  // later changes do not reach the built list

  std::vector<std::string> video, audio, encoders;
  for (const auto& e : engine.m_videoCompressors) video.push_back(e->strName);
  for (const auto& e : engine.m_audioCompressors) audio.push_back(e->strName);
  EXPECT_EQ(video, CategoryNames(CLSID_VideoCompressorCategory));
  EXPECT_EQ(audio, CategoryNames(CLSID_AudioCompressorCategory));
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  for (const auto& e : engine.m_videoCompressors) EXPECT_TRUE(e->pFilter) << e->strName;
  for (const auto& e : engine.m_audioCompressors) EXPECT_EQ(e->pChosenFormat, nullptr);

  // The image encoders in the image library's order.
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  // GDI+ has to be started before its encoders can be listed, and the token is needed to shut it
  // down again.
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  UINT count = 0, size = 0;
  // The size is in bytes and covers more than count structures, because the strings they point to
  // are stored in the same buffer. This is why the buffer is allocated as bytes.
  Gdiplus::GdipGetImageEncodersSize(&count, &size);
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GdipGetImageEncoders(count, size, codecs);
  std::vector<std::string> expected;
  // The descriptions are copied into strings of their own, so the expected list does not depend on
  // the buffer or on GDI+ still running.
  for (UINT i = 0; i < count; ++i) expected.push_back(WideToUtf8(codecs[i].FormatDescription));
  Gdiplus::GdiplusShutdown(token);
  for (const auto& e : engine.m_imageEncoders) encoders.push_back(e->strFormat);
  EXPECT_EQ(encoders, expected);
  for (const char* name : {"BMP", "JPEG", "GIF", "TIFF", "PNG"}) {
    ASSERT_NE(engine.FindImageEncoder(name), nullptr) << name;
    // The encoder entries carry the quality that was set when the list was loaded, 73, and not the
    // 20 assigned afterwards.
    EXPECT_EQ(engine.FindImageEncoder(name)->nQuality, 73);
    EXPECT_NE(engine.FindEncoderClsid(name), GUID_NULL);
  }
  EXPECT_EQ(engine.FindImageEncoder("jpeg"), nullptr);
  EXPECT_EQ(engine.FindEncoderClsid("jpeg"), GUID_NULL);

  // The expected filter is the first entry's own pointer, so the lookup must return the object
  // held by the catalogue and not a new instance.
  EXPECT_EQ(engine.FindVideoCompressorFilter(video.front()), engine.m_videoCompressors.front()->pFilter.get());
  EXPECT_EQ(engine.FindAudioCompressor(audio.back()), engine.m_audioCompressors.back().get());
  std::string lower = video.front();
  // The cast matters for names with non-ASCII bytes: tolower is undefined for negative values
  // other than EOF.
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(engine.FindVideoCompressorFilter(lower), nullptr);
  // The name used for uncompressed audio is not a catalogue entry, so the lookup finds no filter
  // for it.
  EXPECT_EQ(engine.FindAudioCompressorFilter("No compressed (PCM)"), nullptr);
}

// Registers two classes under one name, and one of them again as a video compressor. Entries that
// cannot be bound must still be listed, with an empty filter, and a lookup by name must return the
// first match.
TEST_F(MediaProbe, UnboundEntriesAndTwinsAreListedAndTheFirstTwinIsFound) {
  // Classes nobody implements: their monikers cannot be bound.
  const CLSID first = {0x5E1A0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
  const CLSID second = {0x5E1A0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
  DShowRegisterDevice(CLSID_AudioCompressorCategory, first, "Twin", MERIT_DO_NOT_USE);
  DShowRegisterDevice(CLSID_AudioCompressorCategory, second, "Twin", MERIT_DO_NOT_USE);
  DShowRegisterDevice(CLSID_VideoCompressorCategory, first, "Unbound", MERIT_DO_NOT_USE);
  {
    // The inner scope destroys the engine before the entries it listed are unregistered.
    CMediaEngine engine;
    engine.LoadAudioCompressors();
    engine.LoadVideoCompressors();
    std::vector<tag_CompressorEntry*> twins;
    for (const auto& e : engine.m_audioCompressors)
      if (e->strName == "Twin") twins.push_back(e.get());
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_FALSE(twins[0]->pFilter);
    // Compares addresses, because the shared name could not tell the twins apart.
    EXPECT_EQ(engine.FindAudioCompressor("Twin"), twins[0]);
    EXPECT_EQ(engine.FindAudioCompressor("twin"), nullptr);
    ASSERT_FALSE(engine.m_videoCompressors.empty());
    EXPECT_EQ(engine.m_videoCompressors.back()->strName, "Unbound");
    EXPECT_FALSE(engine.m_videoCompressors.back()->pFilter);
    // The entry is listed, yet the result is null, the same answer as for an unknown name. Callers
    // cannot tell the two apart from this lookup.
    EXPECT_EQ(engine.FindVideoCompressorFilter("Unbound"), nullptr);
    EXPECT_EQ(engine.GetDefaultAudioFormat(twins[0]), nullptr);  // no pin, no tag
  }
  // Registration is not tied to the engine's lifetime, so the entries have to be removed
  // explicitly or later enumerations would list them.
  DShowUnregisterDevice(CLSID_AudioCompressorCategory, first);
  DShowUnregisterDevice(CLSID_AudioCompressorCategory, second);
  DShowUnregisterDevice(CLSID_VideoCompressorCategory, first);
}

// Follows the choice of an MP3 format from the codec catalogue through to a completed job, first
// by index and then by the format chosen on the compressor entry.
TEST_F(MediaProbe, DefaultAudioFormatAndJobCompletion) {
  CMediaEngine engine;
  engine.LoadAudioCompressors();
  tag_CompressorEntry* mp3 = engine.FindAudioCompressor("MPEG Layer-3");
  if (!mp3) GTEST_SKIP() << "no MPEG Layer-3 compressor on this machine";
  EXPECT_EQ(engine.GetCompressorFormatTag(mp3), WAVE_FORMAT_MPEGLAYER3);
  ASSERT_FALSE(engine.m_codecCatalog.m_drivers.empty());

  // The k-th matching format across the drivers; a position past the
  // driver's formats (a negative one counts as huge) gives its first match.
  std::vector<WAVEFORMATEX*> matching;
  // Flattens the matching formats in driver order and then format order, which is the order the
  // engine's index is checked against. The pointers refer to the catalogue's own formats and must
  // not outlive the engine.
  for (const auto& d : engine.m_codecCatalog.m_drivers)
    for (const auto& f : d->formats)
      if (f->Format()->wFormatTag == WAVE_FORMAT_MPEGLAYER3) matching.push_back(f->Format());
  // At least two matches are needed, or index 1 would have nothing to select and the first and
  // last formats would be the same.
  ASSERT_GT(matching.size(), 1u);
  engine.m_nAudioFormatIndex = 1;
  EXPECT_EQ(engine.GetDefaultAudioFormat(mp3), matching[1]);
  engine.m_nAudioFormatIndex = -1;
  EXPECT_EQ(engine.GetDefaultAudioFormat(mp3), matching[0]);
  EXPECT_EQ(engine.GetDefaultAudioFormat(nullptr), nullptr);

  engine.m_nAudioFormatIndex = 0;
  tag_JobRequest job;
  job.nOutputKind = OUTPUT_MP3;
  job.strAudioCodec = "No compressed (PCM)";
  engine.CompleteJobRequest(job, TRUE);
  EXPECT_EQ(job.strAudioCodec, "MPEG Layer-3");
  EXPECT_EQ(job.pAudioFormat, matching[0]);
  // A format chosen on the entry takes precedence over the index, which is still 0 and would
  // otherwise give matching[0] again.
  mp3->pChosenFormat = matching.back();
  engine.CompleteJobRequest(job, TRUE);
  EXPECT_EQ(job.pAudioFormat, matching.back());

  tag_JobRequest wav;
  wav.nOutputKind = OUTPUT_WAV;
  wav.strAudioCodec = "No compressed (PCM)";
  // WAV output with PCM keeps its codec name and gets no compressed format, even though an MP3
  // format was chosen on this engine just before.
  engine.CompleteJobRequest(wav, TRUE);
  EXPECT_EQ(wav.pAudioFormat, nullptr);
}

}  // namespace
