// File writer, MediaDet, Sample Grabber, video renderer and the compressors.
#include "engine/encoders.h"
#include "graph_fixture.h"
#include "test_avi_writer.h"

#include <win32/threads.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace fixture;

namespace {

// Each test builds real DirectShow graphs, feeds them clips that ffmpeg makes on the spot, and
// checks what comes out. Most clips carry their frame number in black and white bands, so a
// decoded, grabbed or re-encoded picture tells which frame it is. Files travel from a source or
// splitter through a decoder or codec to a writer, a renderer or a grabber that fills a Collector.
// Those Collectors are declared before their graph, which keeps a reference to them. ffmpeg and
// ffprobe also serve as the independent judge of results. The helpers that come first drive the
// file writer with plain bytes.
std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// A push source of one byte stream, each sample stamped with its file offset.
// The first `hold` bytes are not sent: the test writes them through the file
// writer's IStream afterwards, as a multiplexer writes its headers.
class ByteStreamPin : public CSourceStream {
 public:
  // Reading starts at `hold`, so the first sample already has that offset as its start time. With
  // `hold` 4096 and full buffers of 65536 bytes, the first sample runs from 4096 to 69632.
  ByteStreamPin(CSource* filter, HRESULT* phr, std::vector<std::uint8_t> data, std::size_t hold)
      : CSourceStream("bytes", phr, filter, u"Out"), m_data(std::move(data)), m_pos(hold) {}
  // One fixed type is offered. The stream label does not depend on the bytes, which lets the
  // failure tests push filler that is no AVI at all.
  HRESULT GetMediaType(CMediaType* mt) override {
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Stream);
    mt->SetSubtype(&MEDIASUBTYPE_Avi);
    return S_OK;
  }
  // Asks for two buffers of 65536 bytes with no alignment or prefix. What the allocator grants is
  // not compared with the request, because FillBuffer goes by the real size of each sample.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    ALLOCATOR_PROPERTIES want{2, 65536, 1, 0}, got{};
    return alloc->SetProperties(&want, &got);
  }
  // Copies the next piece and moves m_pos past it. 300000 bytes in buffers of 65536 make four full
  // samples and a last one of 37856.
  HRESULT FillBuffer(IMediaSample* s) override {
    // S_FALSE tells the CSourceStream loop that the data is over, and the loop then delivers end
    // of stream. An empty vector, or a `hold` at or past its end, gets here on the first call.
    if (m_pos >= m_data.size()) return S_FALSE;
    const std::size_t n = std::min<std::size_t>(s->GetSize(), m_data.size() - m_pos);
    BYTE* p = nullptr;
    s->GetPointer(&p);
    std::memcpy(p, m_data.data() + m_pos, n);
    s->SetActualDataLength(LONG(n));
    // The times are byte positions, not 100 ns units: start is the offset of the first byte and
    // stop is one past the last. The file writer takes its write position from them.
    REFERENCE_TIME a = REFERENCE_TIME(m_pos), b = REFERENCE_TIME(m_pos + n);
    s->SetTime(&a, &b);
    m_pos += n;
    return S_OK;
  }

 private:
  std::vector<std::uint8_t> m_data;
  // Offset of the next byte to send. It moves forward only, so one pin plays its data once.
  std::size_t m_pos;
};

class ByteStreamSource : public CSource {
 public:
  ByteStreamSource(std::vector<std::uint8_t> data, std::size_t hold, HRESULT* phr)
      : CSource("bytes", nullptr, GUID_NULL, phr) {
    // The pointer is not kept because the CSourceStream constructor adds the pin to its filter,
    // and the CSource destructor deletes it.
    new ByteStreamPin(this, phr, std::move(data), hold);
  }
};

CComPtr<IBaseFilter> MakeByteSource(std::vector<std::uint8_t> data, std::size_t hold) {
  HRESULT hr = S_OK;
  auto* f = new ByteStreamSource(std::move(data), hold, &hr);
  CComPtr<IBaseFilter> out;
  // A new base-class filter starts with a reference count of zero. This query adds the first
  // reference and hands it to `out`, so the filter lives as long as someone holds the returned
  // pointer.
  f->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&out));
  return out;
}

// Outcome of one run. The defaults mark steps that were not reached: `end` stays 0 if the name was
// refused or the pins did not connect, so it cannot be mistaken for a completion.
struct WriterRun {
  LONG end = 0;
  std::vector<LONG> later;
  HRESULT setName = E_FAIL;
};

// Sends `bytes` from `hold` onward through a graph into `path`, then writes the held part through
// the pin's IStream. It returns early at the first refusal, so callers should check setName before
// they trust the other fields.
WriterRun WriteThroughFileWriter(const std::vector<std::uint8_t>& bytes, std::size_t hold, const std::string& path) {
  WriterRun run;
  Graph g;
  CComPtr<IBaseFilter> src = MakeByteSource(bytes, hold);
  g.gb->AddFilter(src, u"Source");
  CComPtr<IBaseFilter> writer = g.Add(CLSID_FileWriter, u"File Writer");
  CComPtr<IFileSinkFilter2> sink;
  writer.QueryInterface(&sink);
  sink->SetMode(AM_FILE_OVERWRITE);
  run.setName = sink->SetFileName(W(path).c_str(), nullptr);
  if (FAILED(run.setName)) return run;
  if (FAILED(g.gb->Connect(PinOf(src, PINDIR_OUTPUT), PinOf(writer, PINDIR_INPUT)))) return run;
  run.end = g.RunToEnd(30);
  // Events that follow the end are collected before Stop, so a completion that arrives after an
  // abort is still seen.
  run.later = g.Drain(300);
  g.control->Stop();
  // The held bytes go in after the graph has stopped, the way a multiplexer returns to fill in its
  // headers. The seek to zero is needed because the stream position need not be at the start of
  // the file.
  if (hold) {
    CComPtr<IStream> stream;
    PinOf(writer, PINDIR_INPUT).QueryInterface(&stream);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG written = 0;
    stream->Write(bytes.data(), ULONG(hold), &written);
  }
  return run;
}

}  // namespace

TEST(FileWriter, WritesEachSampleAtItsOffsetAndTakesHeadersThroughIStream) {
  TempDir dir;
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(1) + " -pix_fmt bgr24 -c:v rawvideo " + dir.File("src.avi")));
  const auto bytes = ReadFile(dir.File("src.avi"));
  const std::string out = dir.File("out.avi");
  // With 4096 bytes held back, the comparison below passes only if the samples landed at their
  // offsets and the later stream write filled the gap in front of them.
  const WriterRun run = WriteThroughFileWriter(bytes, 4096, out);
  ASSERT_HRESULT_SUCCEEDED(run.setName);
  EXPECT_EQ(run.end, EC_COMPLETE);
  EXPECT_EQ(ReadFile(out), bytes);
  EXPECT_EQ(Capture("ffprobe -v error -select_streams v -count_frames -show_entries stream=width,height,pix_fmt,nb_read_frames -of csv=p=0 " + out),
            "322,240,bgr24,30\n");
}

TEST(FileWriter, RefusesNamesItCannotCreateAndNeverCompletesAFailedFile) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes(300000, 7);
  EXPECT_HRESULT_FAILED(WriteThroughFileWriter(bytes, 0, dir.File("no/such/folder/x.avi")).setName);
  // The name of an existing folder cannot be opened as a file, which is a different refusal from
  // the missing parent folder above.
  EXPECT_HRESULT_FAILED(WriteThroughFileWriter(bytes, 0, dir.Path()).setName);
  // Disk full.
  const WriterRun full = WriteThroughFileWriter(bytes, 0, "/dev/full");
  // Linux lets /dev/full be opened and fails each write with a no-space error. The name must
  // therefore be accepted, and the failure has to show up as an abort while running.
  ASSERT_HRESULT_SUCCEEDED(full.setName);
  EXPECT_EQ(full.end, EC_ERRORABORT);
  for (LONG code : full.later) EXPECT_NE(code, EC_COMPLETE);

  // The folder goes away once the file is made.
  Graph g;
  CComPtr<IBaseFilter> src = MakeByteSource(bytes, 0);
  g.gb->AddFilter(src, u"Source");
  CComPtr<IBaseFilter> writer = g.Add(CLSID_FileWriter, u"File Writer");
  CComPtr<IFileSinkFilter2> sink;
  writer.QueryInterface(&sink);
  ASSERT_TRUE(Sh("mkdir " + dir.File("sub")));
  ASSERT_HRESULT_SUCCEEDED(sink->SetFileName(W(dir.File("sub/x.avi")).c_str(), nullptr));
  // The writer made its file in SetFileName, so this removes it from under the writer. On POSIX
  // systems, writing to an open file whose name is gone still succeeds, so this loss differs from
  // a full disk, yet the run must abort too.
  ASSERT_TRUE(Sh("rm -rf " + dir.File("sub")));
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(PinOf(src, PINDIR_OUTPUT), PinOf(writer, PINDIR_INPUT)));
  EXPECT_EQ(g.RunToEnd(30), EC_ERRORABORT);
  for (LONG code : g.Drain(300)) EXPECT_NE(code, EC_COMPLETE);

  // A new name closes the old file and truncates the new one at once.
  const std::string keep = dir.File("old.bin");
  WriteFile(keep, std::vector<std::uint8_t>(100, 1));
  g.control->Stop();
  // SetMode was not called on this writer, so truncation is expected without asking for it. The
  // file held 100 bytes before the call.
  ASSERT_HRESULT_SUCCEEDED(sink->SetFileName(W(keep).c_str(), nullptr));
  EXPECT_TRUE(ReadFile(keep).empty());
  // ReadFile also returns an empty vector for a missing file, so the check above needs this one to
  // show that the file exists.
  EXPECT_EQ(::access(keep.c_str(), F_OK), 0);
  // A file that never got a byte is not left behind as an output.
  ASSERT_HRESULT_SUCCEEDED(sink->SetFileName(W(dir.File("next.bin")).c_str(), nullptr));
  EXPECT_NE(::access(keep.c_str(), F_OK), 0);
  EXPECT_EQ(::access(dir.File("next.bin").c_str(), F_OK), 0);
  // The graph and both local pointers hold the writer. All three must let go before it is
  // destroyed and can remove its unused file.
  g.gb->RemoveFilter(writer);
  writer.Release();
  sink.Release();
  EXPECT_NE(::access(dir.File("next.bin").c_str(), F_OK), 0);
}

TEST(MediaDet, DescribesStreamsAndGrabsTheFrameAtATime) {
  TempDir dir;
  const std::string path = dir.File("m.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(4) + " -f lavfi -i sine=d=4:sample_rate=22050 -c:v mpeg4 -bf 0 -q:v 2 -c:a pcm_s16le " + path));
  WriteFile(dir.File("text.avi"), std::vector<std::uint8_t>(200, 'a'));
  CoInitialize(nullptr);
  {
    CComPtr<IMediaDet> det;
    ASSERT_HRESULT_SUCCEEDED(det.CoCreateInstance(CLSID_MediaDet));
    BSTR bad = SysAllocStringFromUtf8(dir.File("text.avi").c_str());
    // 200 letters under an .avi name must be refused. The same object then has to accept a good
    // file, so a failed open may not leave it stuck.
    EXPECT_HRESULT_FAILED(det->put_Filename(bad));
    SysFreeString(bad);
    BSTR name = SysAllocStringFromUtf8(path.c_str());
    ASSERT_HRESULT_SUCCEEDED(det->put_Filename(name));
    SysFreeString(name);
    LONG streams = 0;
    ASSERT_HRESULT_SUCCEEDED(det->get_OutputStreams(&streams));
    ASSERT_EQ(streams, 2);
    GUID type;
    // No stream has been chosen yet, so this also checks that stream 0, the video, is the current
    // one after opening.
    ASSERT_HRESULT_SUCCEEDED(det->get_StreamType(&type));
    EXPECT_TRUE(type == MEDIATYPE_Video);
    AM_MEDIA_TYPE mt{};
    ASSERT_HRESULT_SUCCEEDED(det->get_StreamMediaType(&mt));
    EXPECT_TRUE(mt.formattype == FORMAT_VideoInfo);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame, kFrameDuration);
    FreeMediaType(mt);
    double length = 0, rate = 0;
    ASSERT_HRESULT_SUCCEEDED(det->get_StreamLength(&length));
    EXPECT_NEAR(length, 4.0, 0.05);
    ASSERT_HRESULT_SUCCEEDED(det->get_FrameRate(&rate));
    EXPECT_NEAR(rate, 29.97, 0.01);
    // Two streams have the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_HRESULT_FAILED(det->put_CurrentStream(2));
    ASSERT_HRESULT_SUCCEEDED(det->put_CurrentStream(1));
    ASSERT_HRESULT_SUCCEEDED(det->get_StreamType(&type));
    EXPECT_TRUE(type == MEDIATYPE_Audio);
    ASSERT_HRESULT_SUCCEEDED(det->get_StreamMediaType(&mt));
    EXPECT_TRUE(mt.formattype == FORMAT_WaveFormatEx);
    EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, 22050u);
    FreeMediaType(mt);
    ASSERT_HRESULT_SUCCEEDED(det->put_CurrentStream(0));

    // 2.5 s lies in frame 74; 161 x 120 at 24 bits: rows of 483 bytes.
    LONG size = 0;
    // A null buffer asks for the size alone, and the second call fills a buffer of that size. Rows
    // are not padded to four bytes: 483 * 120 + 40 = 58000, where padded rows of 484 would give
    // 58120.
    ASSERT_HRESULT_SUCCEEDED(det->GetBitmapBits(2.5, &size, nullptr, 161, 120));
    ASSERT_EQ(size, 40 + 161 * 3 * 120);
    std::vector<char> dib(static_cast<std::size_t>(size));
    ASSERT_HRESULT_SUCCEEDED(det->GetBitmapBits(2.5, &size, dib.data(), 161, 120));
    const auto* bi = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
    EXPECT_EQ(bi->biWidth, 161);
    EXPECT_EQ(bi->biHeight, 120);
    EXPECT_EQ(bi->biBitCount, 24);
    // The flip puts ffmpeg's top-down picture into the bottom-up row order of the DIB, so both can
    // be compared byte by byte.
    ASSERT_TRUE(Sh(Ffmpeg() + "-i " + path + " -vf \"select=eq(n\\,74),scale=161:120,vflip\" -frames:v 1 -pix_fmt bgr24 -f rawvideo " + dir.File("ref.raw")));
    const auto ref = ReadFile(dir.File("ref.raw"));
    ASSERT_EQ(ref.size(), dib.size() - 40);
    double diff = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) diff += std::abs(int(ref[i]) - int(std::uint8_t(dib[40 + i])));
    // Two scalers may round differently, so the mean may differ by less than one level. The edge
    // check after it is separate because a slip at the row ends would hardly move a mean over the
    // whole picture.
    EXPECT_LT(diff / double(ref.size()), 1.0);
    EXPECT_LE(Compare(ref.data(), reinterpret_cast<const std::uint8_t*>(dib.data()) + 40, 161, 120, 3).edges, 2);
    // The full-size frame carries the frame number.
    std::vector<char> full(40 + std::size_t(kWidth) * 3 * kHeight);
    size = LONG(full.size());
    ASSERT_HRESULT_SUCCEEDED(det->GetBitmapBits(2.0, &size, full.data(), kWidth, kHeight));
    // 2.0 s * 30000 / 1001 = 59.94, so the picture at that moment is frame 59.
    EXPECT_EQ(FrameIndexOf(reinterpret_cast<const std::uint8_t*>(full.data()) + 40, kWidth, kHeight, 3), 59);

    BSTR bmp = SysAllocStringFromUtf8(dir.File("f.bmp").c_str());
    ASSERT_HRESULT_SUCCEEDED(det->WriteBitmapBits(2.5, 161, 120, bmp));
    SysFreeString(bmp);
    // ffmpeg reads the BMP by its own header and writes tight rows, so any padding inside the file
    // drops out. The flip restores bottom-up order, and the pixels must then equal those from
    // GetBitmapBits exactly.
    ASSERT_TRUE(Sh(Ffmpeg() + "-i " + dir.File("f.bmp") + " -vf vflip -pix_fmt bgr24 -f rawvideo " + dir.File("bmp.raw")));
    const auto back = ReadFile(dir.File("bmp.raw"));
    ASSERT_EQ(back.size(), ref.size());
    EXPECT_EQ(0, std::memcmp(back.data(), dib.data() + 40, back.size()));
  }
  // MediaDet was released at the end of the inner block, since COM objects have to go before COM
  // is shut down.
  CoUninitialize();
}

TEST(SampleGrabber, OneShotLetsOneSampleThroughAndRearmsOnASeek) {
  TempDir dir;
  const std::string path = dir.File("g.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(4) + " -c:v mjpeg " + path));
  Collector sink;  // outlives the graph, which holds it
  Graph g;
  CComPtr<IBaseFilter> split = g.Open(path, CLSID_AviSplitter);
  ASSERT_TRUE(split);
  CComPtr<IPin> video = PinByMajor(split, MEDIATYPE_Video);
  CComPtr<IBaseFilter> dec = g.Add(CLSID_AVIDec, u"AVI Decompressor");
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(video, PinOf(dec, PINDIR_INPUT)));
  CComPtr<ISampleGrabber> grab = AddGrabber(g, PinOf(dec, PINDIR_OUTPUT), &sink, MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
  ASSERT_TRUE(grab);
  ASSERT_HRESULT_SUCCEEDED(grab->SetOneShot(TRUE));
  AM_MEDIA_TYPE mt{};
  ASSERT_HRESULT_SUCCEEDED(grab->GetConnectedMediaType(&mt));
  EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_RGB24);
  FreeMediaType(mt);
  CComPtr<IMediaSeeking> seek;
  ASSERT_HRESULT_SUCCEEDED(video.QueryInterface(&seek));
  LONGLONG a = 10000000, b = 40000000;
  // The range is set on the splitter's pin before the graph runs: 1 s to 4 s in 100 ns units.
  // About 90 frames lie in it, so a single sample shows that one-shot cut the run short.
  ASSERT_HRESULT_SUCCEEDED(seek->SetPositions(&a, AM_SEEKING_AbsolutePositioning, &b, AM_SEEKING_AbsolutePositioning));
  EXPECT_EQ(g.RunToEnd(20), EC_COMPLETE);
  auto first = sink.Take();
  ASSERT_EQ(first.size(), 1u);
  // 1.0 s * 30000 / 1001 = 29.97, which is frame 29.
  EXPECT_EQ(FrameIndexOf(first[0].bytes.data(), kWidth, kHeight, 3), 29);
  ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
  a = 20000000;
  ASSERT_HRESULT_SUCCEEDED(seek->SetPositions(&a, AM_SEEKING_AbsolutePositioning, &b, AM_SEEKING_AbsolutePositioning));
  // Samples arrive from a streaming thread, so this polls for up to 2 s. Each Take is appended to
  // `first`, which already holds the sample from the first run, hence the wait for more than one.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<Sample> more = sink.Take();
    first.insert(first.end(), more.begin(), more.end());
    if (first.size() > 1) break;
  }
  ASSERT_EQ(first.size(), 2u);
  // 2.0 s gives 59.94, so the sample let through after the seek must be frame 59 and not a
  // leftover of the old position.
  EXPECT_EQ(FrameIndexOf(first[1].bytes.data(), kWidth, kHeight, 3), 59);
}

TEST(VideoRenderer, PlaysHeadlessThroughItsWindowInterfaces) {
  TempDir dir;
  const std::string path = dir.File("v.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(1) + " -c:v mjpeg " + path));
  Graph g;
  CComPtr<IBaseFilter> split = g.Open(path, CLSID_AviSplitter);
  ASSERT_TRUE(split);
  CComPtr<IBaseFilter> dec = g.Add(CLSID_AVIDec, u"AVI Decompressor");
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(PinByMajor(split, MEDIATYPE_Video), PinOf(dec, PINDIR_INPUT)));
  CComPtr<IBaseFilter> renderer = g.Add(CLSID_VideoRenderer, u"VideoRenderer");
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(PinOf(dec, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT)));
  CComPtr<IVideoWindow> window;
  CComPtr<IBasicVideo> basic;
  // The interfaces are taken from the graph, not from the renderer, so the calls below also test
  // that the graph passes them on.
  ASSERT_HRESULT_SUCCEEDED(g.gb.QueryInterface(&window));
  ASSERT_HRESULT_SUCCEEDED(g.gb.QueryInterface(&basic));
  EXPECT_HRESULT_SUCCEEDED(window->put_MessageDrain(0));
  EXPECT_HRESULT_SUCCEEDED(window->put_Owner(0));
  EXPECT_HRESULT_SUCCEEDED(window->put_WindowStyle(0x40000000));
  EXPECT_HRESULT_SUCCEEDED(window->SetWindowPosition(20, 35, 300, 200));
  EXPECT_HRESULT_SUCCEEDED(window->put_Visible(OATRUE));
  EXPECT_HRESULT_SUCCEEDED(window->SetWindowForeground(OATRUE));
  EXPECT_HRESULT_SUCCEEDED(window->NotifyOwnerMessage(0, 0x0F, 0, 0));
  LONG l, t, w, h;
  ASSERT_HRESULT_SUCCEEDED(window->GetWindowPosition(&l, &t, &w, &h));
  EXPECT_EQ(w, 300);
  ASSERT_HRESULT_SUCCEEDED(basic->GetVideoSize(&w, &h));
  // The video size is that of the source and must not follow the 300 x 200 window set above.
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  // The last of the 30 frames is due at 29 * 33.37 ms = 968 ms. The limit of 700 ms leaves slack
  // but catches a renderer that ignores sample times.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(g.RunToEnd(20), EC_COMPLETE);
  // Shown in real time: a one-second clip takes most of a second.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
  LONG bytes = 0;
  ASSERT_HRESULT_SUCCEEDED(basic->GetCurrentImage(&bytes, nullptr));
  // A null buffer asks for the size: a 40-byte header and 322 * 4 * 240 bytes of 32-bit pixels,
  // 309160 in all.
  EXPECT_EQ(bytes, LONG(40 + kWidth * 4 * kHeight));
}

TEST(Compressors, EachListedCompressorMakesAnAviFfmpegReadsCleanly) {
  TempDir dir;
  CoInitialize(nullptr);
  std::vector<std::string> names;
  // 320 suits every encoder; 322 (rows of 966 bytes) those that take any even width.
  for (const int width : {320, 322}) {
    const std::string src = dir.File("src" + std::to_string(width) + ".avi");
    ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(1, width, 240) + " -pix_fmt bgr24 -c:v rawvideo " + src));
    // Reference pixels for the lossless check, flipped in the same way as the decoded output
    // further down. The file is rewritten for each width.
    ASSERT_TRUE(Sh(Ffmpeg() + "-i " + src + " -vf vflip -pix_fmt bgr24 -f rawvideo " + dir.File("src.raw")));
    const auto original = ReadFile(dir.File("src.raw"));
    const std::size_t frameBytes = std::size_t(width) * 3 * 240;
    CComPtr<ICreateDevEnum> devices;
    ASSERT_HRESULT_SUCCEEDED(devices.CoCreateInstance(CLSID_SystemDeviceEnum));
    CComPtr<IEnumMoniker> list;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &list, 0), S_OK);
    IMoniker* m = nullptr;
    while (list->Next(1, &m, nullptr) == S_OK) {
      CComPtr<IMoniker> moniker;
      // Next returned a pointer that already carries a reference. Attach takes it over without
      // adding another, so the moniker is released on each way out of the loop body, `continue`
      // included.
      moniker.Attach(m);
      CComPtr<IPropertyBag> bag;
      ASSERT_HRESULT_SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)));
      VARIANT v;
      VariantInit(&v);
      ASSERT_HRESULT_SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr));
      const std::string name = BstrToUtf8(v.bstrVal);
      VariantClear(&v);
      // The same list is walked for both widths, so names are taken in the first pass alone.
      // Otherwise each would appear twice in the final comparison.
      if (width == 320) names.push_back(name);
      EXPECT_NE(name, "Uncompressed (RGB)");
      EXPECT_NE(name, "MPEG-1");

      Collector sink;  // outlives the graph, which holds it
      Graph g;
      CComPtr<IBaseFilter> split = g.Open(src, CLSID_AviSplitter);
      ASSERT_TRUE(split);
      CComPtr<IBaseFilter> codec;
      ASSERT_HRESULT_SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&codec)));
      ASSERT_HRESULT_SUCCEEDED(g.gb->AddFilter(codec, u"Video Codec"));
      const HRESULT connected = g.gb->Connect(PinByMajor(split, MEDIATYPE_Video), PinOf(codec, PINDIR_INPUT));
      // 322 is not a multiple of four, so for these two a refused connection is the right result
      // and there is nothing left to encode.
      if (width != 320 && (name == "Cinepak" || name == "Video-1")) {
        EXPECT_HRESULT_FAILED(connected) << name << " takes only sizes in multiples of four";
        continue;
      }
      ASSERT_HRESULT_SUCCEEDED(connected) << name << " " << width;
      CComPtr<IAMVideoCompression> compression;
      ASSERT_HRESULT_SUCCEEDED(PinOf(codec, PINDIR_OUTPUT).QueryInterface(&compression)) << name;
      LONG keyRate = 0, caps = 0;
      double quality = 0;
      ASSERT_HRESULT_SUCCEEDED(compression->GetInfo(nullptr, nullptr, nullptr, nullptr, &keyRate, nullptr, &quality, &caps));
      // GUID_NULL leaves the subtype open, because each compressor puts out its own.
      CComPtr<ISampleGrabber> grab = AddGrabber(g, PinOf(codec, PINDIR_OUTPUT), &sink, MEDIATYPE_Video, GUID_NULL);
      ASSERT_TRUE(grab) << name;
      AM_MEDIA_TYPE mt{};
      ASSERT_HRESULT_SUCCEEDED(grab->GetConnectedMediaType(&mt));
      ASSERT_TRUE(mt.formattype == FORMAT_VideoInfo);
      const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
      EXPECT_GT(vih->AvgTimePerFrame, 0);
      const std::uint32_t fourcc = vih->bmiHeader.biCompression;
      // 48 is the offset of bmiHeader in VIDEOINFOHEADER, so this copies the bitmap header and any
      // codec data behind it. The copy, like fourcc, must be made before FreeMediaType releases
      // the block that `vih` points into.
      std::vector<std::uint8_t> format(mt.pbFormat + 48, mt.pbFormat + mt.cbFormat);
      FreeMediaType(mt);
      ASSERT_EQ(g.RunToEnd(60), EC_COMPLETE) << name;
      std::vector<AviFrame> frames;
      for (const Sample& s : sink.Take()) frames.push_back({s.bytes, s.sync});
      // One second at 30000/1001 makes 30 frames. Fewer would mean that the encoder kept delayed
      // frames back at end of stream.
      ASSERT_EQ(frames.size(), 30u) << name;
      EXPECT_TRUE(frames[0].key) << name;
      const std::string avi = dir.File("out.avi");
      ASSERT_TRUE(WriteTestAvi(avi, format, fourcc, kFrameDuration, width, 240, frames));
      // Error output is merged into the captured text, so an empty string means that ffmpeg
      // decoded the whole file without a complaint.
      EXPECT_EQ(Capture("ffmpeg -nostdin -v error -i " + avi + " -f null - 2>&1"), "") << name;
      // Frames in order, each still showing its number.
      ASSERT_TRUE(Sh(Ffmpeg() + "-i " + avi + " -vf vflip -pix_fmt bgr24 -f rawvideo " + dir.File("back.raw")));
      const auto raw = ReadFile(dir.File("back.raw"));
      ASSERT_EQ(raw.size(), frameBytes * 30) << name;
      std::vector<int> got;
      // The bands are read against a mid-grey threshold, so lossy codecs pass as long as black and
      // white stay apart.
      for (std::size_t i = 0; i < 30; ++i) got.push_back(FrameIndexOf(raw.data() + i * frameBytes, width, 240, 3));
      EXPECT_EQ(got, Range(0, 29)) << name;
      // Lossless ones give back every pixel, the last column included.
      if (name == "HuffYUV" || name == "FFV1" || name == "Ut Video" || name == "ZMBV") {
        EXPECT_TRUE(raw == original) << name << " " << width;
      }
    }
  }
  CoUninitialize();
  std::vector<std::string> expected;
  for (const auto& c : dsys::AvailableCompressors()) expected.push_back(c.friendlyName);
  // The device enumerator has to list the same compressors as the encoder table, in the same
  // order. The minimum count below keeps two empty lists from passing as equal.
  EXPECT_EQ(names, expected);
  EXPECT_GE(names.size(), 5u);
}

TEST(DamagedInput, NeverCrashesAGraph) {
  TempDir dir;
  const std::string good = dir.File("good.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(3) + " -f lavfi -i sine=d=3 -c:v mpeg4 -c:a libmp3lame " + good));
  const auto bytes = ReadFile(good);
  std::vector<std::vector<std::uint8_t>> damaged;
  // Cut at half its length, the file loses the index that ffmpeg writes at the end of an AVI. The
  // next case cuts at 2000 bytes and leaves little beyond the headers.
  damaged.emplace_back(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
  damaged.emplace_back(bytes.begin(), bytes.begin() + 2000);
  auto flipped = bytes;
  // The first 200 bytes stay whole so that the file still opens like an AVI. After that every 61st
  // byte changes, which spreads the damage over headers, data and index.
  for (std::size_t i = 200; i < flipped.size(); i += 61) flipped[i] ^= 0xA5;
  damaged.push_back(flipped);
  damaged.emplace_back();
  damaged.emplace_back(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'm', 'e', 'd', 'i', 'a'});
  for (std::size_t n = 0; n < damaged.size(); ++n) {
    const std::string path = dir.File("d" + std::to_string(n) + ".avi");
    WriteFile(path, damaged[n]);
    Collector sink;  // outlives the graph, which holds it
    Graph g;
    CComPtr<IBaseFilter> split = g.Open(path, CLSID_AviSplitter);
    // A refusal at any stage is a valid outcome, so the loop moves on. What has to hold is that a
    // graph which does get built reaches an end event.
    if (!split) continue;  // refused at Load or Connect
    CComPtr<IPin> video = PinByMajor(split, MEDIATYPE_Video);
    if (!video) continue;
    CComPtr<IBaseFilter> dec = g.Add(CLSID_AVIDec, u"AVI Decompressor");
    if (FAILED(g.gb->Connect(video, PinOf(dec, PINDIR_INPUT)))) continue;
    if (!AddGrabber(g, PinOf(dec, PINDIR_OUTPUT), &sink, MEDIATYPE_Video, MEDIASUBTYPE_RGB24)) continue;
    const LONG end = g.RunToEnd(30);
    EXPECT_TRUE(end == EC_COMPLETE || end == EC_ERRORABORT) << n << " ended with " << end;
  }
}

TEST(VideoRenderer, SeeksWhilePausedAndRunsOnAsThePreviewDoes) {
  TempDir dir;
  const std::string path = dir.File("p.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(6) + " -c:v mjpeg " + path));
  Graph g;
  CComPtr<IBaseFilter> split = g.Open(path, CLSID_AviSplitter);
  ASSERT_TRUE(split);
  CComPtr<IBaseFilter> dec = g.Add(CLSID_AVIDec, u"AVI Decompressor");
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(PinByMajor(split, MEDIATYPE_Video), PinOf(dec, PINDIR_INPUT)));
  CComPtr<IBaseFilter> renderer = g.Add(CLSID_VideoRenderer, u"VideoRenderer");
  ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(PinOf(dec, PINDIR_OUTPUT), PinOf(renderer, PINDIR_INPUT)));
  CComPtr<IMediaSeeking> seek;
  CComPtr<IBasicVideo> basic;
  ASSERT_HRESULT_SUCCEEDED(g.gb.QueryInterface(&seek));
  ASSERT_HRESULT_SUCCEEDED(g.gb.QueryInterface(&basic));
  LONGLONG duration = 0;
  ASSERT_HRESULT_SUCCEEDED(seek->GetDuration(&duration));
  ASSERT_HRESULT_SUCCEEDED(seek->SetRate(1.0));
  // Reads the number of the frame on show, or -1 if the renderer has no image to give. The buffer
  // is made of LONGs to align the header, with the byte count rounded up to whole LONGs.
  auto shownFrame = [&]() {
    LONG bytes = 0;
    if (FAILED(basic->GetCurrentImage(&bytes, nullptr))) return -1;
    std::vector<LONG> image(std::size_t(bytes + 3) / 4);
    if (FAILED(basic->GetCurrentImage(&bytes, image.data()))) return -1;
    return FrameIndexOf(reinterpret_cast<const std::uint8_t*>(image.data()) + 40, kWidth, kHeight, 4);
  };
  // SetPositions takes pointers to both times, so `t` is a copy and `stop` is set afresh on each
  // call.
  auto seekTo = [&](LONGLONG t) {
    LONGLONG stop = duration;
    return seek->SetPositions(&t, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning);
  };
  ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
  // Paused after a seek: the frame at the new position is shown and held.
  for (LONGLONG t : {LONGLONG(30000000), LONGLONG(10000000), LONGLONG(45000000)}) {
    ASSERT_HRESULT_SUCCEEDED(seekTo(t));
    int frame = -1;
    // The old picture may stay up for a moment after a seek, so this waits up to 2 s for the right
    // one. The check after the loop then reports the last frame seen.
    for (int i = 0; i < 100 && frame != int(t * 30000 / 10010000000LL); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      frame = shownFrame();
    }
    EXPECT_EQ(frame, int(t * 30000 / 10010000000LL)) << t;
  }
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
  // From 5.5 s about half a second of the 6 s clip is left, so the end event comes soon after the
  // second Run.
  ASSERT_HRESULT_SUCCEEDED(seekTo(55000000));
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  EXPECT_EQ(g.WaitEnd(20), EC_COMPLETE);
  ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
}

TEST(Compressors, KeyFrameRateAndQualityReachTheEncoder) {
  TempDir dir;
  const std::string src = dir.File("src.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(1) + " -pix_fmt bgr24 -c:v rawvideo " + src));
  std::size_t sizes[2] = {0, 0};
  for (int pass = 0; pass < 2; ++pass) {
    Collector sink;  // outlives the graph, which holds it
    Graph g;
    CComPtr<IBaseFilter> split = g.Open(src, CLSID_AviSplitter);
    ASSERT_TRUE(split);
    // "MPEG-4 Part 2" holds the second place of the fixed list.
    CComPtr<IBaseFilter> codec = g.Add(CLSID{0x4CB2CCFC, 0xB388, 0x4784, {0x99, 0xC8, 0xCC, 0x5E, 0xD7, 0x88, 0x95, 0x82}}, u"Video Codec");
    ASSERT_TRUE(codec);
    CComPtr<IAMVideoCompression> compression;
    // The settings belong to the output pin and are made before any pin is connected, so they are
    // in place before the codec learns its input format.
    ASSERT_HRESULT_SUCCEEDED(PinOf(codec, PINDIR_OUTPUT).QueryInterface(&compression));
    ASSERT_HRESULT_SUCCEEDED(compression->put_KeyFrameRate(10));
    ASSERT_HRESULT_SUCCEEDED(compression->put_Quality(pass == 0 ? 0.2 : 0.95));
    LONG rate = 0;
    double quality = 0;
    ASSERT_HRESULT_SUCCEEDED(compression->get_KeyFrameRate(&rate));
    ASSERT_HRESULT_SUCCEEDED(compression->get_Quality(&quality));
    // Reading the values back shows that the pin stored them. That the encoder obeys them is shown
    // by the key frame positions and the byte counts further down.
    EXPECT_EQ(rate, 10);
    EXPECT_DOUBLE_EQ(quality, pass == 0 ? 0.2 : 0.95);
    LONG caps = 0;
    ASSERT_HRESULT_SUCCEEDED(compression->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &caps));
    EXPECT_TRUE(caps & CompressionCaps_CanQuality);
    EXPECT_TRUE(caps & CompressionCaps_CanKeyFrame);
    ASSERT_HRESULT_SUCCEEDED(g.gb->Connect(PinByMajor(split, MEDIATYPE_Video), PinOf(codec, PINDIR_INPUT)));
    ASSERT_TRUE(AddGrabber(g, PinOf(codec, PINDIR_OUTPUT), &sink, MEDIATYPE_Video, GUID_NULL));
    ASSERT_EQ(g.RunToEnd(30), EC_COMPLETE);
    std::vector<int> keys;
    const auto samples = sink.Take();
    // A sample's index is its frame number here, since every encoded frame arrives as one sample.
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (samples[i].sync) keys.push_back(int(i));
      sizes[pass] += samples[i].bytes.size();
    }
    // An interval of 10 over 30 frames puts key frames at 0, 10 and 20. An extra one, for instance
    // at a scene change, would fail this as well.
    EXPECT_EQ(keys, (std::vector<int>{0, 10, 20}));
  }
  EXPECT_LT(sizes[0], sizes[1]);  // lower quality, fewer bytes
}
