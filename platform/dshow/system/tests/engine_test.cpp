// The FFmpeg engine under the system filters, checked against the ffmpeg tool.
#include "engine/decode_stage.h"
#include "engine/decoders.h"
#include "engine/demuxer.h"
#include "engine/encode_pipeline.h"
#include "engine/encoders.h"
#include "engine/frame_grab.h"
#include "engine/sniff.h"
#include "engine/split_core.h"
#include "media_fixture.h"
#include "test_avi_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>

using namespace dsys;
using namespace fixture;

namespace {

// Makes small media files with the ffmpeg tool, runs them through the engine and checks the result
// against the tool's own output or against frame numbers read back from the pictures. Indexed
// inputs carry their frame number in the image, so FrameIndexOf tells which frames arrived and
// Range gives the list expected. The splitting tests open a byte source, open a Demuxer on it,
// build a SplitCore on that, choose streams and segment before Start, then draw events from Next.
// Times are in 100 ns units, so 20000000 is two seconds, and times after the splitter count from
// the segment's start.
ContainerKind SniffFile(const std::string& path) {
  const auto bytes = ReadFile(path);
  // A file shorter than kSniffBytes is passed whole, so the length stays within the buffer.
  return SniffContainer(bytes.data(), std::min(bytes.size(), kSniffBytes));
}

// Gathers what a video decoder needs from the container's codec parameters. The extradata is
// copied, so the result does not depend on the demuxer staying open, and it stays empty when the
// stream has none.
VideoStreamParams VideoParamsOf(const StreamInfo& info) {
  VideoStreamParams p;
  p.codec = info.par->codec_id;
  p.width = info.par->width;
  p.height = info.par->height;
  p.bitsPerSample = info.par->bits_per_coded_sample;
  p.fourcc = info.par->codec_tag;
  if (info.par->extradata_size) p.extradata.assign(info.par->extradata, info.par->extradata + info.par->extradata_size);
  return p;
}

// Feeds what `core` splits through `stage` to `emit` until the split finishes;
// false when the stage refused a sample.
template <typename Push>
bool DecodeSplit(SplitCore& core, const Push& push, const std::function<void()>& endOfStream) {
  // EndOfStream does not leave the loop: it tells that a stream has ended, and the split itself
  // still has to report that it is done.
  for (;;) {
    SplitSample s;
    const SplitEvent e = core.Next(&s);
    if (e == SplitEvent::Sample) {
      // Leaving here skips endOfStream, so a stage that refused a sample is not drained
      // afterwards.
      if (!push(s)) return false;
    } else if (e == SplitEvent::EndOfStream) {
      endOfStream();
    } else {
      return true;
    }
  }
}
// This overload is picked by the type of the stage. The lambdas it passes on fit the template
// alone, so the inner call does not come back here. The sync flag goes along because a video
// decoder has to know where it can start.
bool DecodeSplit(SplitCore& core, VideoDecodeStage& stage, const EmitFn& emit) {
  return DecodeSplit(
      core, [&](const SplitSample& s) { return stage.Push(s.bytes.data(), s.bytes.size(), s.start, s.sync, emit); },
      [&] { stage.EndOfStream(emit); });
}
// The same as for video, except that the audio stage takes no sync flag.
bool DecodeSplit(SplitCore& core, AudioDecodeStage& stage, const EmitFn& emit) {
  return DecodeSplit(
      core, [&](const SplitSample& s) { return stage.Push(s.bytes.data(), s.bytes.size(), s.start, emit); },
      [&] { stage.EndOfStream(emit); });
}

// Decodes `stream` from a key-frame seek to `start` and returns the frame numbers
// whose display interval meets [start, stop), read from the pictures.
std::vector<int> DecodeInterval(const std::string& path, std::int64_t start, std::int64_t stop) {
  FileByteSource file;
  Demuxer demux;
  // Any failure up to the seek gives an empty list. A test that expects frames then fails on the
  // comparison, while the damaged-input test can ignore the result.
  if (file.Open(path) || !demux.Open(&file)) return {};
  // -1 stands for no video stream. If there are several, the last one is taken.
  int video = -1;
  for (std::size_t i = 0; i < demux.Streams().size(); ++i)
    if (demux.Streams()[i].kind == StreamKind::Video) video = int(i);
  if (video < 0) return {};
  const StreamInfo& info = demux.Streams()[video];
  const VideoStreamParams p = VideoParamsOf(info);
  VideoDecoder dec;
  // The seek goes to a key frame, which may lie before `start`. Frames decoded on the way are
  // dropped by the interval test further down.
  if (!dec.Open(p) || !demux.SeekKeyFrame(video, start)) return {};
  std::vector<int> out;
  // Rows are packed at three bytes a pixel without padding, which is the layout handed to
  // FrameIndexOf.
  std::vector<std::uint8_t> rgb(std::size_t(p.width) * 3 * p.height);
  ImageConverter conv;
  FramePtr frame(av_frame_alloc());
  bool draining = false;
  for (;;) {
    if (!draining) {
      DemuxPacket pkt;
      // Zero and negative results, end and error alike, switch to draining. The receive loop then
      // runs once more to collect the frames the decoder still holds back.
      if (demux.Read(&pkt) <= 0) {
        draining = true;
        dec.Drain();
      } else if (pkt.stream == video) {
        // A packet may come without a presentation time, in which case its decoding time stands
        // in. The decoder needs some time on each packet for the interval test to work.
        dec.Send(pkt.packet->data, pkt.packet->size, pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts, pkt.key);
      } else {
        // Packets of other streams give the decoder nothing new, so there is nothing to receive
        // either.
        continue;
      }
    }
    int rc;
    // One packet can yield no frame or several. A result of zero or less means the decoder wants
    // more input or has nothing left.
    while ((rc = dec.Receive(frame.get())) > 0) {
      const std::int64_t t = frame->best_effort_timestamp;
      // Keeps a frame that is on screen at any moment of the interval. With start 20000000, frame
      // 58 ends at about 19686333 and is dropped, while frame 59 lasts until about 20020000 and
      // stays. With stop 40000000, frame 119 starts at about 39706333 and stays, while frame 120
      // starts at 40040000 and is dropped.
      if (t + info.frameDuration > start && t < stop) {
        conv.Convert(FrameView(frame.get()), BottomUpRgb(RgbFormat::Rgb24, rgb.data(), p.width, p.height));
        out.push_back(FrameIndexOf(rgb.data(), p.width, p.height, 3));
      }
      // Releases the picture's buffers so that the same AVFrame can take the next one.
      av_frame_unref(frame.get());
    }
    if (draining) break;
  }
  return out;
}

// Both ends are included: Range(59, 119) holds 61 numbers. The list is empty if `last` lies below
// `first`.
std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

}  // namespace

TEST(Sniff, TellsEachContainerByItsFirstBytes) {
  TempDir dir;
  const std::string v = IndexedVideoInput(1);
  const std::string a = "-f lavfi -i sine=d=1";
  // The two MP3 files differ in how they begin. The first has the ID3v2 tag that ffmpeg writes by
  // default, while the second has neither tag nor Xing header and so opens directly with an audio
  // frame. Likewise MPEG-1 video is tried both inside a system stream and bare.
  struct Case {
    const char* file;
    std::string args;
    ContainerKind kind;
  } cases[] = {
      {"a.avi", v + " -c:v mjpeg", ContainerKind::Avi},
      {"a.wav", a, ContainerKind::Wave},
      {"a.mpg", v + " -c:v mpeg1video -f mpeg", ContainerKind::Mpeg1System},
      {"a.m1v", v + " -c:v mpeg1video -f mpeg1video", ContainerKind::Mpeg1Video},
      {"a.mp3", a + " -c:a libmp3lame", ContainerKind::MpegAudio},
      {"b.mp3", a + " -c:a libmp3lame -id3v2_version 0 -write_xing 0", ContainerKind::MpegAudio},
      {"a.mov", v + " -c:v mjpeg", ContainerKind::QuickTime},
      {"a.vob", v + " -c:v mpeg2video -f vob", ContainerKind::Mpeg2Program},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Sh(Ffmpeg() + c.args + " " + dir.File(c.file))) << c.file;
    EXPECT_EQ(SniffFile(dir.File(c.file)), c.kind) << c.file;
  }
  // The name ends in .avi but the content is six bytes of text, so this checks both that the name
  // plays no part and that input shorter than a RIFF header is handled.
  WriteFile(dir.File("text.avi"), std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
  EXPECT_EQ(SniffFile(dir.File("text.avi")), ContainerKind::Unknown);
  EXPECT_EQ(SniffContainer(nullptr, 0), ContainerKind::Unknown);
  // The outer tag is the one AVI and WAVE files share, but the form type at byte 8 is neither of
  // theirs. RIFF alone must not decide the kind.
  const std::uint8_t riffOther[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A'};
  EXPECT_EQ(SniffContainer(riffOther, sizeof riffOther), ContainerKind::Unknown);
}

TEST(Demuxer, ReportsStreamsWithRealFrameDurations) {
  TempDir dir;
  const std::string path = dir.File("av.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(2) + " -f lavfi -i sine=d=2:sample_rate=22050 -c:v mjpeg -c:a pcm_s16le " + path));
  FileByteSource file;
  ASSERT_EQ(file.Open(path), 0);
  Demuxer demux;
  ASSERT_TRUE(demux.Open(&file));
  ASSERT_EQ(demux.Streams().size(), 2u);
  const StreamInfo& v = demux.Streams()[0];
  EXPECT_EQ(v.kind, StreamKind::Video);
  // The duration has to be that of 30000/1001 frames a second, about 333667 units, and not one
  // rounded to 30 frames a second.
  EXPECT_EQ(v.frameDuration, kFrameDuration);
  EXPECT_EQ(v.fourcc, std::uint32_t(MKTAG('M', 'J', 'P', 'G')));
  EXPECT_EQ(v.par->width, kWidth);
  const StreamInfo& a = demux.Streams()[1];
  EXPECT_EQ(a.kind, StreamKind::Audio);
  // Format tag 1 is plain PCM in a WAVE header.
  EXPECT_EQ(a.formatTag, 1);
  EXPECT_TRUE(a.pcm);
  // Sixty frames last 2.002 s and the sound 2 s. The slack of 5e5 is 50 ms, about one and a half
  // frames, so either may set the file's length.
  EXPECT_NEAR(double(demux.Duration()), 2e7, 5e5);

  const std::string mpg = dir.File("s.mpg");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(2) + " -f lavfi -i sine=d=2 -c:v mpeg1video -c:a mp2 -f mpeg " + mpg));
  FileByteSource file2;
  ASSERT_EQ(file2.Open(mpg), 0);
  Demuxer demux2;
  ASSERT_TRUE(demux2.Open(&file2));
  EXPECT_EQ(demux2.Kind(), ContainerKind::Mpeg1System);
  // The streams are looked for by kind, so the order in which the demuxer lists them does not
  // matter here.
  bool sawVideo = false, sawAudio = false;
  for (const StreamInfo& s : demux2.Streams()) {
    if (s.kind == StreamKind::Video) {
      sawVideo = true;
      EXPECT_EQ(s.par->codec_id, AV_CODEC_ID_MPEG1VIDEO);
      EXPECT_EQ(s.frameDuration, kFrameDuration);
    } else if (s.kind == StreamKind::Audio) {
      sawAudio = true;
      EXPECT_EQ(s.formatTag, 0x50);
    }
  }
  EXPECT_TRUE(sawVideo && sawAudio);
}

TEST(Demuxer, RawMpegStreamsWithoutALengthAreMeasuredByTheirPackets) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* make;
    double seconds;  // the length, with the slack of an MP3's encoder delay and padding
    double slack;
  } cases[] = {
      // the header's "variable" bit rate makes libavformat guess a hundredth of a second
      {"es.m1v", " -c:v mpeg1video -q:v 3 -f mpeg1video ", 5.0, 0.05},
      {"vbr.mp3", " -c:a libmp3lame -q:a 6 -write_xing 0 ", 5.0, 0.1},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    // The first letter of the name tells the video case from the audio case. The sound is a sweep:
    // the derivative of its phase gives 100 + 800t Hz, so it climbs from 100 to 4100 Hz in five
    // seconds and the variable-rate encoder gets changing material.
    const std::string input = c.name[0] == 'e' ? IndexedVideoInput(5)
                                               : std::string(" -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(100+400*t)*t):s=44100:d=5\"");
    ASSERT_TRUE(Sh(Ffmpeg() + input + c.make + path));
    FileByteSource file;
    ASSERT_EQ(file.Open(path), 0);
    Demuxer demux;
    ASSERT_TRUE(demux.Open(&file)) << c.name;
    // Dividing by 1e7 turns 100 ns units into seconds.
    EXPECT_NEAR(double(demux.Duration()) / 1e7, c.seconds, c.slack) << c.name;
    // Reading starts from the beginning again after the count.
    DemuxPacket p;
    ASSERT_EQ(demux.Read(&p), 1) << c.name;
    // 500000 is 50 ms, less than two video frames. A demuxer left standing at the end after
    // measuring would fail the read above or give a much later time here.
    EXPECT_LE(p.pts != AV_NOPTS_VALUE ? p.pts : p.dts, 500000) << c.name;
  }
}

TEST(Demuxer, SeeksFrameExactlyInEveryContainer) {
  TempDir dir;
  const std::string v = IndexedVideoInput(6);
  // The containers differ in what they offer for seeking, from an index in AVI and MOV to none in
  // the bare MPEG-1 stream. With groups of 15 or 30 frames, the wanted frame can depend on earlier
  // ones, so landing exactly on it takes decoding from the key frame before.
  struct Case {
    const char* file;
    const char* codec;
  } cases[] = {
      {"raw.avi", "-pix_fmt bgr24 -c:v rawvideo"},
      {"mjpeg.avi", "-c:v mjpeg -q:v 3"},
      {"mpeg4.avi", "-c:v mpeg4 -bf 0 -q:v 3 -g 30"},
      {"sys.mpg", "-c:v mpeg1video -q:v 3 -g 15 -f mpeg"},
      {"mjpeg.mov", "-c:v mjpeg -q:v 3"},
      {"es.m1v", "-c:v mpeg1video -q:v 3 -g 15 -f mpeg1video"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Sh(Ffmpeg() + v + " " + c.codec + " " + dir.File(c.file))) << c.file;
    // 2.0 s lies in frame 59 (1.9686..2.0020 s); frame 119 is the last to start before 4.0 s.
    EXPECT_EQ(DecodeInterval(dir.File(c.file), 20000000, 40000000), Range(59, 119)) << c.file;
    // Frame 9 starts at 3003000 and frame 10 at about 3336667, so a stop of 3336000 falls just
    // short of frame 10. Times off by one frame would change the list.
    EXPECT_EQ(DecodeInterval(dir.File(c.file), 0, 3336000), Range(0, 9)) << c.file;
  }
}

TEST(FrameGrab, EqualsFfmpegsFrameAtTheTime) {
  TempDir dir;
  const std::string path = dir.File("g.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + "-f lavfi -i \"testsrc2=s=322x240:r=30000/1001:d=4\" -c:v mpeg4 -bf 0 -q:v 2 " + path));
  FrameGrabber grab;
  ASSERT_EQ(grab.Open(path), 0);
  std::vector<std::uint8_t> dib;
  // 2.5 s lies in frame 74; 161 x 120 rows are 483 bytes, not a multiple of four.
  ASSERT_TRUE(grab.GrabDib(0, 25000000, 161, 120, &dib));
  // A 40-byte header and 120 rows of 483 bytes make 58000 bytes, so the rows in memory carry no
  // padding.
  ASSERT_EQ(dib.size(), 40u + 161 * 3 * 120);
  // The reference frame is picked by its number, not by a seek, so it does not depend on how the
  // tool seeks. Frame 74 is on screen from about 2.469 s to 2.5025 s. The flip brings the tool's
  // top-down rows into the bottom-up order of a DIB.
  ASSERT_TRUE(Sh(Ffmpeg() + "-i " + path + " -vf \"select=eq(n\\,74),scale=161:120,vflip\" -frames:v 1 -pix_fmt bgr24 -f rawvideo " +
                  dir.File("ref.raw")));
  const auto ref = ReadFile(dir.File("ref.raw"));
  ASSERT_EQ(ref.size(), dib.size() - 40);
  // Adds up the difference of each byte. The mean must stay below one level, which leaves room for
  // the two scaling paths to round differently but not for a neighbouring frame or a shifted
  // picture.
  double diff = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) diff += std::abs(int(ref[i]) - int(dib[40 + i]));
  EXPECT_LT(diff / double(ref.size()), 1.0);
  EXPECT_LE(Compare(ref.data(), dib.data() + 40, 161, 120, 3).edges, 2);

  const std::string bmp = dir.File("g.bmp");
  // BMP files pad each row to a multiple of four bytes, so 483 becomes 484 on disk. Reading the
  // file back through ffmpeg would give slanted rows if padding and header disagreed.
  ASSERT_TRUE(WriteBmpFile(bmp, dib));
  ASSERT_TRUE(Sh(Ffmpeg() + "-i " + bmp + " -vf vflip -pix_fmt bgr24 -f rawvideo " + dir.File("bmp.raw")));
  const auto back = ReadFile(dir.File("bmp.raw"));
  ASSERT_EQ(back.size(), ref.size());
  // Nothing is scaled or compressed between the two buffers, so here the bytes must be equal, not
  // just close.
  EXPECT_EQ(0, std::memcmp(back.data(), dib.data() + 40, back.size()));
}

TEST(FrameGrab, RefusesWhatIsNotMedia) {
  TempDir dir;
  // One hundred equal bytes give the probe enough to look at without resembling any format, unlike
  // the empty file, which gives it nothing.
  WriteFile(dir.File("text.avi"), std::vector<std::uint8_t>(100, 'x'));
  WriteFile(dir.File("empty.avi"), {});
  FrameGrabber grab;
  EXPECT_NE(grab.Open(dir.File("text.avi")), 0);
  EXPECT_NE(grab.Open(dir.File("empty.avi")), 0);
  EXPECT_NE(grab.Open(dir.File("missing.avi")), 0);
  // Some systems let a directory be opened and fail at the first read, so this is a different path
  // from the missing file.
  EXPECT_NE(grab.Open(dir.Path()), 0);
}

TEST(Demuxer, DamagedInputNeverCrashes) {
  TempDir dir;
  const std::string good = dir.File("good.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(2) + " -f lavfi -i sine=d=2 -c:v mpeg4 -c:a libmp3lame " + good));
  const auto bytes = ReadFile(good);
  std::vector<std::vector<std::uint8_t>> damaged;
  // Keeps the headers but breaks off in the middle of the data, so the index at the end of the
  // file is lost.
  damaged.emplace_back(bytes.begin(), bytes.begin() + bytes.size() / 3);
  // Just the first 300 bytes remain, leaving next to nothing beyond the opening headers.
  damaged.emplace_back(bytes.begin(), bytes.begin() + 300);
  auto flipped = bytes;
  // Starting at 64 spares the opening RIFF header, so the file still looks like an AVI and the
  // damage gets as far as the parser and decoders. XOR with a value other than zero changes each
  // byte it touches.
  for (std::size_t i = 64; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  damaged.push_back(flipped);
  // The last case is a file of no bytes at all.
  damaged.emplace_back();
  for (std::size_t n = 0; n < damaged.size(); ++n) {
    const std::string path = dir.File("d" + std::to_string(n) + ".avi");
    WriteFile(path, damaged[n]);
    FrameGrabber grab;
    // Open may accept or refuse a damaged file, and either is fine. Neither GrabDib's result nor
    // the frame list below is checked, because the test is about getting through.
    if (grab.Open(path) == 0) {
      std::vector<std::uint8_t> dib;
      grab.GrabDib(0, 10000000, 64, 48, &dib);
    }
    DecodeInterval(path, 5000000, 15000000);
  }
  SUCCEED();
}

TEST(Encoders, EachCompressorMakesAnAviFfmpegReadsCleanly) {
  TempDir dir;
  // The flip makes the raw frames bottom-up, as RGB input in a DIB is. One second gives a whole
  // number of frames, which is checked next so that the loop below cannot run past the end.
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(1, 320, 240) + " -vf vflip -pix_fmt bgr24 -f rawvideo " + dir.File("in.raw")));
  const auto raw = ReadFile(dir.File("in.raw"));
  const std::size_t frameBytes = 320 * 3 * 240;
  ASSERT_EQ(raw.size() % frameBytes, 0u);
  const auto& list = AvailableCompressors();
  // Without a lower bound, an ffmpeg build with no encoders would leave the loop empty and the
  // test would pass having tried nothing.
  ASSERT_GE(list.size(), 5u);
  for (const CompressorInfo& info : list) {
    EXPECT_STRNE(info.friendlyName, "Uncompressed (RGB)");
    EXPECT_STRNE(info.friendlyName, "MPEG-1");
    VideoEncoder enc;
    EncoderSettings s;
    s.width = 320;
    s.height = 240;
    s.input = RgbFormat::Rgb24;
    s.frameDuration = kFrameDuration;
    ASSERT_TRUE(enc.Open(info, s)) << info.friendlyName;
    std::vector<EncodedFrame> out;
    for (std::size_t off = 0; off < raw.size(); off += frameBytes) ASSERT_TRUE(enc.Encode(raw.data() + off, &out));
    // An encoder may hold frames back. A null picture tells it that the input is over, and after
    // that as many frames must have come out as went in.
    ASSERT_TRUE(enc.Encode(nullptr, &out));
    ASSERT_EQ(out.size(), raw.size() / frameBytes) << info.friendlyName;
    // Decoding from the start of the file is possible only if the first frame stands on its own.
    EXPECT_TRUE(out[0].key) << info.friendlyName;
    std::vector<AviFrame> frames;
    for (auto& e : out) frames.push_back({e.bytes, e.key});
    // The stream format is a 40-byte BITMAPINFOHEADER followed directly by the codec's extradata.
    std::vector<std::uint8_t> format(40 + enc.Extradata().size());
    PutDibHeader(format.data(), 320, 240, enc.BitCount(), 0);
    // The compression field sits at offset 16 of the header and was written as zero, so the
    // encoder's FOURCC is put in afterwards.
    std::memcpy(format.data() + 16, &(const std::uint32_t&)enc.Fourcc(), 4);
    // The size field counts the extradata too, with its low byte first. With 10 bytes of extradata
    // it becomes 50, and a size of 300 would be stored as 44 and 1.
    format[0] = std::uint8_t(format.size());
    format[1] = std::uint8_t(format.size() >> 8);
    std::copy(enc.Extradata().begin(), enc.Extradata().end(), format.begin() + 40);
    const std::string avi = dir.File(std::string(info.encoder) + ".avi");
    ASSERT_TRUE(WriteTestAvi(avi, format, enc.Fourcc(), kFrameDuration, 320, 240, frames));
    // The null output makes ffmpeg decode the whole file without writing anything. The redirection
    // brings its messages, limited to errors, into the captured text.
    EXPECT_EQ(Capture("ffmpeg -nostdin -v error -i " + avi + " -f null - 2>&1"), "") << info.friendlyName;
    // The pictures keep their frame numbers, in order.
    EXPECT_EQ(DecodeInterval(avi, 0, 10 * kFrameDuration), Range(0, 9)) << info.friendlyName;
  }
}

// Between 32- and 24-bit RGB the converter writes the bytes libswscale would,
// whatever the rows' order, width or padding; and it keeps converting the same
// when it goes back and forth between two conversions.
TEST(ImageConverter, RgbRepackingMatchesLibswscale) {
  // The sizes give rows that are no multiple of four bytes in 24-bit form: 966 bytes at width 322,
  // 3 at width 1 and 1923 at width 641. The heights include odd ones, and the single-pixel width
  // leaves no room for handling several pixels at once.
  struct Case {
    AVPixelFormat from, to;
    int width, height;
  };
  const Case cases[] = {{AV_PIX_FMT_BGRA, AV_PIX_FMT_BGR24, 322, 241},
                        {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA, 322, 241},
                        {AV_PIX_FMT_BGRA, AV_PIX_FMT_BGR24, 1, 3},
                        {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA, 641, 2}};
  // Allocates a frame whose rows are aligned to 64 bytes, or returns an empty pointer if that
  // fails. Its linesize can therefore exceed the bytes of a row.
  auto frame = [](AVPixelFormat f, int w, int h) {
    FramePtr p(av_frame_alloc());
    p->format = f;
    p->width = w;
    p->height = h;
    return av_frame_get_buffer(p.get(), 64) >= 0 ? std::move(p) : FramePtr();
  };
  ImageConverter conv;
  // The second round repeats the first case after the converter has been used for the others, so
  // anything it keeps from one conversion to the next is put to the test.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const int srcBytes = c.from == AV_PIX_FMT_BGRA ? 4 : 3, dstBytes = c.to == AV_PIX_FMT_BGRA ? 4 : 3;
      std::vector<std::uint8_t> in(std::size_t(c.width) * srcBytes * c.height);
      // The term i / 13 drifts slowly, so the pattern does not simply repeat every 256 bytes.
      // Swapped rows or pixels then show up as differences.
      for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::uint8_t(i * 7 + i / 13);
      // What libswscale makes of it, on aligned frames.
      FramePtr a = frame(c.from, c.width, c.height), b = frame(c.to, c.width, c.height);
      ASSERT_TRUE(a && b);
      // Copied row by row, because the source rows are packed while the frame's rows may end in
      // padding.
      for (int y = 0; y < c.height; ++y)
        std::memcpy(a->data[0] + y * a->linesize[0], in.data() + std::size_t(y) * c.width * srcBytes,
                    std::size_t(c.width) * srcBytes);
      SwsPtr sws(sws_getContext(c.width, c.height, c.from, c.width, c.height, c.to, SWS_BICUBIC, nullptr, nullptr,
                                nullptr));
      ASSERT_TRUE(sws);
      sws_scale(sws.get(), a->data, a->linesize, 0, c.height, b->data, b->linesize);
      // The graph's way: unpadded rows, bottom-up on both sides.
      std::vector<std::uint8_t> out(std::size_t(c.width) * dstBytes * c.height + 1, 0xAB);
      ImageView src, dst;
      src.format = c.from;
      src.width = c.width;
      src.height = c.height;
      // A bottom-up view points at the row that is last in memory and steps backwards. For 322x241
      // in BGRA that is an offset of 240 * 1288 = 309120 bytes with a linesize of -1288.
      src.data[0] = in.data() + std::size_t(c.height - 1) * c.width * srcBytes;
      src.linesize[0] = -c.width * srcBytes;
      dst.format = c.to;
      dst.width = c.width;
      dst.height = c.height;
      dst.data[0] = out.data() + std::size_t(c.height - 1) * c.width * dstBytes;
      dst.linesize[0] = -c.width * dstBytes;
      ASSERT_TRUE(conv.Convert(src, dst));
      // Source and destination are turned over alike, so memory row y of the output matches row y
      // of libswscale's frame. Padding in the reference frame is left out of the comparison.
      for (int y = 0; y < c.height; ++y)
        ASSERT_EQ(std::memcmp(out.data() + std::size_t(y) * c.width * dstBytes, b->data[0] + y * b->linesize[0],
                              std::size_t(c.width) * dstBytes),
                  0)
            << c.width << "x" << c.height << " row " << y;
      // The buffer has one byte more than the picture, preset to this value, to catch a row that
      // is written too long.
      EXPECT_EQ(out.back(), 0xAB) << "written past the picture";
    }
  }
}

namespace {

// What a pipeline's sink has received. The two vectors grow together, so times[i] belongs to
// frames[i].
struct PipelineOut {
  std::vector<EncodedFrame> frames;
  std::vector<std::pair<std::int64_t, std::int64_t>> times;
};

// Bottom-up RGB24 frames of the indexed picture, `count` of them at 96x64.
std::vector<std::uint8_t> IndexedRaw(const TempDir& dir, int count) {
  const std::string path = dir.File("in.raw");
  // Asks for far more time than needed and lets -frames:v cut it: 30 frames take about a second at
  // this rate, and the input runs for three. An empty result after a failure is caught by the size
  // check in the calling test.
  if (!Sh(Ffmpeg() + IndexedVideoInput(count / 10.0, 96, 64) + " -frames:v " + std::to_string(count) +
          " -vf vflip -pix_fmt bgr24 -f rawvideo " + path))
    return {};
  return ReadFile(path);
}

}  // namespace

// Frames through the pipeline come out as the same encoder gives them when fed
// directly: same bytes, same key frames, in order, each with its own times;
// and a finished stream leaves a fresh encoder for the next.
TEST(EncodePipeline, GivesTheDirectEncodersFramesInOrderStreamAfterStream) {
  TempDir dir;
  const std::size_t frameBytes = 96 * 3 * 64;
  const auto raw = IndexedRaw(dir, 30);
  ASSERT_EQ(raw.size(), 30 * frameBytes);
  for (const char* name : {"mpeg4", "mjpeg", "libx264", "ffv1"}) {
    const CompressorInfo* info = nullptr;
    for (const CompressorInfo& c : AvailableCompressors())
      if (std::strcmp(c.encoder, name) == 0) info = &c;
    // Which encoders exist depends on the libavcodec in use, so a missing one is passed over.
    if (!info) continue;
    EncoderSettings s;
    s.width = 96;
    s.height = 64;
    s.input = RgbFormat::Rgb24;
    s.frameDuration = kFrameDuration;
    s.keyFrameRate = 7;
    // This encoder is fed by hand to produce the frames and key flags that the pipeline has to
    // match byte for byte.
    VideoEncoder direct;
    ASSERT_TRUE(direct.Open(*info, s)) << name;
    std::vector<EncodedFrame> expected;
    for (std::size_t off = 0; off < raw.size(); off += frameBytes) ASSERT_TRUE(direct.Encode(raw.data() + off, &expected));
    ASSERT_TRUE(direct.Encode(nullptr, &expected));
    ASSERT_EQ(expected.size(), 30u) << name;

    PipelineOut got;
    EncodePipeline pipeline;
    // The sink writes to `got` without a lock. The test reads and resets it only when Finish has
    // returned, so it relies on the sink not being called after that.
    ASSERT_TRUE(pipeline.Start(*info, s, [&](const EncodedFrame& f, std::int64_t t0, std::int64_t t1) {
      got.frames.push_back(f);
      got.times.emplace_back(t0, t1);
      return true;
    })) << name;
    // The second pass pushes into the same pipeline without another Start. Comparing it with the
    // same expected frames shows that nothing of the first stream is left in the encoder.
    for (int stream = 0; stream < 2; ++stream) {
      got = {};
      // Each frame gets a time range of its own, such as 5000 to 5999 for frame 5, so times handed
      // to the wrong frame are noticed even if the encoder delays its output.
      for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(pipeline.Push(raw.data() + std::size_t(i) * frameBytes, i * 1000, i * 1000 + 999)) << name;
      ASSERT_TRUE(pipeline.Finish()) << name;
      ASSERT_EQ(got.frames.size(), expected.size()) << name << " stream " << stream;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got.frames[i].bytes, expected[i].bytes) << name << " frame " << i << " stream " << stream;
        EXPECT_EQ(got.frames[i].key, expected[i].key) << name << " frame " << i;
        EXPECT_EQ(got.times[i], std::make_pair(std::int64_t(i) * 1000, std::int64_t(i) * 1000 + 999)) << name;
      }
    }
    EXPECT_FALSE(pipeline.Failed());
  }
}

// A sink that refuses ends the stream: later frames are turned away, Finish
// says so, and it is not taken for an encoder failure. A Push waiting on a full
// pipeline returns when cancelled from another thread.
TEST(EncodePipeline, RefusalAndCancelEndTheStream) {
  TempDir dir;
  const std::size_t frameBytes = 96 * 3 * 64;
  const auto raw = IndexedRaw(dir, 25);
  ASSERT_EQ(raw.size(), 25 * frameBytes);
  const CompressorInfo* mjpeg = nullptr;
  for (const CompressorInfo& c : AvailableCompressors())
    if (std::strcmp(c.encoder, "mjpeg") == 0) mjpeg = &c;
  // Unlike the test above, this one cannot skip a missing encoder, since the rest depends on it.
  ASSERT_NE(mjpeg, nullptr);
  EncoderSettings s;
  s.width = 96;
  s.height = 64;
  s.input = RgbFormat::Rgb24;
  s.frameDuration = kFrameDuration;

  {
    int taken = 0;
    EncodePipeline pipeline;
    // Accepts the first two frames and refuses the third. The count doubles as proof below that
    // the sink is not called again after its refusal.
    ASSERT_TRUE(pipeline.Start(*mjpeg, s, [&](const EncodedFrame&, std::int64_t, std::int64_t) { return ++taken < 3; }));
    bool refused = false;
    // Encoding runs behind the pushes, so several frames may still be accepted after the sink has
    // said no. The loop does not require a Push to fail. The result that counts is Finish's.
    for (int i = 0; i < 25 && !refused; ++i) refused = !pipeline.Push(raw.data() + std::size_t(i) * frameBytes, i, i + 1);
    EXPECT_FALSE(pipeline.Finish());
    EXPECT_EQ(taken, 3);
    EXPECT_FALSE(pipeline.Failed());
  }
  {
    // Declared before the pipeline, so that they are destroyed after it: the sink waits on them
    // from inside the pipeline.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    EncodePipeline pipeline;
    ASSERT_TRUE(pipeline.Start(*mjpeg, s, [&](const EncodedFrame&, std::int64_t, std::int64_t) {
      std::unique_lock<std::mutex> hold(m);
      // Blocks until the test lets go. The predicate covers both wake-ups without cause and a
      // release that came before the wait.
      cv.wait(hold, [&] { return release; });
      return true;
    }));
    // The sink holds the first frame; the others fill every slot until a Push has to wait.
    auto pushing = std::async(std::launch::async, [&] {
      // Returns the index of the first frame turned away, or 25 if all went in.
      for (int i = 0; i < 25; ++i)
        if (!pipeline.Push(raw.data() + std::size_t(i) * frameBytes, i, i + 1)) return i;
      return 25;
    });
    // Running into the timeout is the wanted outcome. It shows that a Push is waiting because the
    // pipeline holds fewer frames than are offered.
    ASSERT_EQ(pushing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Comes from this thread while the sink is still blocked, so the waiting Push has to be woken
    // by Cancel itself and not by a slot becoming free.
    pipeline.Cancel();
    const int pushed = pushing.get();
    EXPECT_LT(pushed, 25);
    EXPECT_FALSE(pipeline.Push(raw.data(), 0, 1));
    // The sink has not been released yet, so after a cancel Finish must return without waiting for
    // it.
    EXPECT_FALSE(pipeline.Finish());
    {
      // Setting the flag under the mutex keeps the sink from missing it between checking the
      // predicate and going to sleep.
      std::lock_guard<std::mutex> hold(m);
      release = true;
    }
    cv.notify_all();
    // Placed after the release, because a sink still waiting could not return and let the pipeline
    // wind down.
    pipeline.Stop();
  }
}

TEST(Encoders, SizesAnEncoderCannotTakeAreRefused) {
  for (const CompressorInfo& info : AvailableCompressors()) {
    // strcmp gives zero for a match, so this passes over everything but the two named encoders.
    if (std::strcmp(info.encoder, "cinepak") && std::strcmp(info.encoder, "msvideo1")) continue;
    VideoEncoder enc;
    EncoderSettings s;
    // Both encoders work in blocks of 4x4 pixels, and 322 leaves two columns over. The height of
    // 240 fits, so the width alone is the reason to refuse.
    s.width = 322;
    s.height = 240;
    s.frameDuration = kFrameDuration;
    EXPECT_FALSE(enc.Open(info, s)) << info.friendlyName;
  }
}

namespace {

// Everything one split delivered. `finished` stays false if the file did not open, Start failed or
// the run ended in an event other than Finished, so tests check it before they trust the samples.
struct SplitRun {
  std::vector<SplitSample> samples;
  int ends = 0;
  bool finished = false;
};

SplitRun RunSplit(const std::string& path, StreamKind kind, std::int64_t start, std::int64_t stop) {
  SplitRun run;
  FileByteSource file;
  Demuxer demux;
  if (file.Open(path) || !demux.Open(&file)) return run;
  SplitCore core(&demux);
  // Each stream is switched explicitly on or off. Those of another kind stay silent and should add
  // neither samples nor an end to the counts.
  for (std::size_t i = 0; i < demux.Streams().size(); ++i) core.SetActive(int(i), demux.Streams()[i].kind == kind);
  // The segment has to be in place before Start, as reading begins from it.
  core.SetSegment(start, stop);
  if (!core.Start()) return run;
  for (;;) {
    SplitSample s;
    const SplitEvent e = core.Next(&s);
    if (e == SplitEvent::Sample) run.samples.push_back(std::move(s));
    else if (e == SplitEvent::EndOfStream) ++run.ends;
    else {
      // Tells a regular end from an error, both of which leave the loop.
      run.finished = e == SplitEvent::Finished;
      break;
    }
  }
  return run;
}

}  // namespace

TEST(SplitCore, RawRgbFramesOfTheSegmentComeOutBottomUpUnpadded) {
  TempDir dir;
  const std::string path = dir.File("raw.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(6) + " -f lavfi -i sine=d=6 -pix_fmt bgr24 -c:v rawvideo -c:a pcm_s16le " + path));
  // The file also has a sound track. With video alone active, a single end of stream is expected.
  const SplitRun run = RunSplit(path, StreamKind::Video, 20000000, 40000000);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.ends, 1);
  std::vector<int> got;
  for (const SplitSample& s : run.samples) {
    // Rows are counted at three bytes a pixel with no padding, although AVI stores them padded to
    // four bytes.
    ASSERT_EQ(s.bytes.size(), std::size_t(kWidth) * 3 * kHeight);
    got.push_back(FrameIndexOf(s.bytes.data(), kWidth, kHeight, 3));
  }
  EXPECT_EQ(got, Range(59, 119));
  ASSERT_FALSE(run.samples.empty());
  // Times count from the segment's start, so a frame already on screen at that moment starts below
  // zero, here at -313667. Clipping it to zero would lose its true place.
  EXPECT_EQ(run.samples[0].start, 19686333 - 20000000);  // frame 59 starts at 1.9686333 s
  EXPECT_LE(run.samples[0].start, 0);
  EXPECT_GT(run.samples[0].stop, 0);
  // The data does not continue from anything sent before, and downstream learns this from the
  // first sample.
  EXPECT_TRUE(run.samples[0].discontinuity);

  // Top and bottom: the first row of the top-down source is the last row here.
  ASSERT_TRUE(Sh(Ffmpeg() + "-i " + path + " -vf \"select=eq(n\\,59),vflip\" -frames:v 1 -pix_fmt bgr24 -f rawvideo " + dir.File("f59.raw")));
  // Equality with the flipped reference covers the whole picture, where the frame number alone
  // would not reveal wrong colours or shifted rows.
  EXPECT_EQ(ReadFile(dir.File("f59.raw")), run.samples[0].bytes);
}

TEST(SplitCore, PcmFromTheStartIsSampleExactInTenMillisecondSamples) {
  TempDir dir;
  const std::string path = dir.File("a.wav");
  ASSERT_TRUE(Sh(Ffmpeg() + "-f lavfi -i \"sine=frequency=440:sample_rate=22050:d=6,volume=0.5\" -ac 2 -c:a pcm_s16le " + path));
  const SplitRun run = RunSplit(path, StreamKind::Audio, 20000000, 40000000);
  ASSERT_TRUE(run.finished);
  std::vector<std::uint8_t> pcm;
  for (const SplitSample& s : run.samples) {
    // The segment is two seconds long and times are relative to it, so no sample may start at
    // 20000000 or later.
    EXPECT_LT(s.start, 20000000);
    // Ten milliseconds at 22050 Hz are 220.5 sample frames, so a block holds at most 220. At two
    // channels of two bytes that is 880 bytes.
    EXPECT_LE(s.bytes.size(), 220u * 4);
    pcm.insert(pcm.end(), s.bytes.begin(), s.bytes.end());
  }
  // Unlike a video frame, PCM can be cut anywhere, so the first block starts exactly at the
  // segment's start.
  ASSERT_EQ(run.samples.front().start, 0);
  EXPECT_EQ(run.samples.front().bytes.size(), 220u * 4);
  EXPECT_GE(pcm.size(), 44100u * 4);
  ASSERT_TRUE(Sh(Ffmpeg() + "-ss 2 -i " + path + " -t 2 -f s16le " + dir.File("ref.pcm")));
  auto ref = ReadFile(dir.File("ref.pcm"));
  ASSERT_EQ(ref.size(), 44100u * 4);
  // The last block may reach past the stop, so the surplus is cut off before comparing. The check
  // above makes sure this never lengthens the data.
  pcm.resize(ref.size());
  EXPECT_EQ(pcm, ref);
}

TEST(SplitCore, BigEndianPcmComesOutInWaveOrder) {
  TempDir dir;
  const std::string path = dir.File("be.mov");
  // The track stores the high byte of each sample first, while the reference is written with the
  // low byte first. The bytes agree only if the splitter swaps them.
  ASSERT_TRUE(Sh(Ffmpeg() + "-f lavfi -i \"sine=frequency=440:sample_rate=22050:d=3\" -ac 2 -c:a pcm_s16be " + path));
  const SplitRun run = RunSplit(path, StreamKind::Audio, 10000000, 20000000);
  ASSERT_TRUE(run.finished);
  std::vector<std::uint8_t> pcm;
  for (const SplitSample& s : run.samples) pcm.insert(pcm.end(), s.bytes.begin(), s.bytes.end());
  ASSERT_TRUE(Sh(Ffmpeg() + "-ss 1 -i " + path + " -t 1 -f s16le " + dir.File("ref.pcm")));
  auto ref = ReadFile(dir.File("ref.pcm"));
  ASSERT_EQ(ref.size(), 22050u * 4);
  ASSERT_GE(pcm.size(), ref.size());
  // As above, the surplus of the last block is not part of the comparison.
  pcm.resize(ref.size());
  EXPECT_EQ(pcm, ref);
}

TEST(SplitCore, EmptyOrLateSegmentsEndAtOnce) {
  TempDir dir;
  const std::string path = dir.File("m.avi");
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(2) + " -c:v mjpeg " + path));
  // The three cases are a segment of no length, one whose stop lies before its start, and one that
  // begins after the two-second file has ended.
  for (auto [start, stop] : {std::pair<std::int64_t, std::int64_t>{10000000, 10000000}, {15000000, 5000000}, {30000000, 40000000}}) {
    const SplitRun run = RunSplit(path, StreamKind::Video, start, stop);
    EXPECT_TRUE(run.finished);
    // Even without samples the end has to be announced, or a renderer downstream would go on
    // waiting for data.
    EXPECT_EQ(run.ends, 1);
    EXPECT_TRUE(run.samples.empty());
  }
  // A stop of -1 means up to the end of the file. Two seconds at 30000/1001 frames a second make
  // 60 frames, the last of them not quite filling its slot within the two seconds.
  const SplitRun all = RunSplit(path, StreamKind::Video, 0, -1);
  EXPECT_EQ(all.samples.size(), 60u);
}

TEST(DecodeStage, SplitAndDecodeDeliverTheSegmentsFrames) {
  TempDir dir;
  const char* codecs[][2] = {{"mpeg4.avi", "-c:v mpeg4 -bf 0 -q:v 3 -g 40"}, {"sys.mpg", "-c:v mpeg1video -q:v 3 -g 15 -f mpeg"}};
  for (auto& c : codecs) {
    const std::string path = dir.File(c[0]);
    ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(6) + " " + c[1] + " " + path));
    FileByteSource file;
    Demuxer demux;
    ASSERT_EQ(file.Open(path), 0);
    ASSERT_TRUE(demux.Open(&file));
    SplitCore core(&demux);
    // The file has one stream, so index 0 is the video.
    core.SetActive(0, true);
    core.SetSegment(20000000, 40000000);
    ASSERT_TRUE(core.Start());
    const StreamInfo& info = demux.Streams()[0];
    VideoDecodeStage stage;
    ASSERT_TRUE(stage.Open(VideoParamsOf(info), info.frameDuration));
    stage.SetOutput(RgbFormat::Rgb565);
    // Takes the segment's length and not its stop in the file, because the sample times already
    // count from the start: 40000000 - 20000000.
    stage.NewSegment(20000000);
    std::vector<int> got;
    std::vector<std::int64_t> starts;
    const EmitFn emit = [&](const std::uint8_t* d, std::size_t n, std::int64_t start, std::int64_t) {
      // RGB565 takes two bytes a pixel, again without row padding.
      EXPECT_EQ(n, std::size_t(kWidth) * 2 * kHeight);
      got.push_back(FrameIndexOf(d, kWidth, kHeight, 2, 1));
      starts.push_back(start);
      return true;
    };
    ASSERT_TRUE(DecodeSplit(core, stage, emit));
    EXPECT_EQ(got, Range(59, 119)) << c[0];
    ASSERT_FALSE(starts.empty());
    // The first picture delivered must cover time zero: it starts at or before it and ends after
    // it. Frames decoded merely to reach it must not come out.
    EXPECT_LE(starts.front(), 0);
    EXPECT_GT(starts.front() + kFrameDuration, 0);
  }
}

TEST(DecodeStage, CompressedAudioFromTheStartMatchesFfmpeg) {
  TempDir dir;
  const std::string path = dir.File("a.mp3");
  ASSERT_TRUE(Sh(Ffmpeg() + "-f lavfi -i \"sine=frequency=300:sample_rate=44100:d=6\" -c:a libmp3lame -b:a 192k " + path));
  FileByteSource file;
  Demuxer demux;
  ASSERT_EQ(file.Open(path), 0);
  ASSERT_TRUE(demux.Open(&file));
  SplitCore core(&demux);
  core.SetActive(0, true);
  core.SetSegment(20000000, 40000000);
  ASSERT_TRUE(core.Start());
  const StreamInfo& info = demux.Streams()[0];
  // 0x55 is the WAVE format tag for MP3.
  EXPECT_EQ(info.formatTag, 0x55);
  AudioStreamParams p;
  p.codec = info.par->codec_id;
  p.sampleRate = info.par->sample_rate;
  p.channels = info.par->ch_layout.nb_channels;
  AudioDecodeStage stage;
  ASSERT_TRUE(stage.Open(p));
  stage.NewSegment(20000000);
  std::vector<std::uint8_t> pcm;
  std::int64_t expectStart = 0;
  const EmitFn emit = [&](const std::uint8_t* d, std::size_t n, std::int64_t start, std::int64_t stop) {
    // Each block has to start exactly where the last one stopped, beginning at zero, so a gap or
    // an overlap anywhere in the segment is caught.
    EXPECT_EQ(start, expectStart);
    expectStart = stop;
    pcm.insert(pcm.end(), d, d + n);
    return true;
  };
  ASSERT_TRUE(DecodeSplit(core, stage, emit));
  ASSERT_TRUE(Sh(Ffmpeg() + "-ss 2 -i " + path + " -t 2 -f s16le " + dir.File("ref.pcm")));
  const auto ref = ReadFile(dir.File("ref.pcm"));
  // The decode may run past the reference. This check also keeps the loop below from reading
  // beyond the end of `pcm`.
  ASSERT_GE(pcm.size(), ref.size());
  // Same samples at the same place: after the decoder's first frame has settled
  // the two decodes agree to the sample.
  std::size_t differ = 0;
  // Starts 4608 bytes in, which is two MP3 frames of 1152 mono samples at two bytes each. An MP3
  // decoder that starts mid-stream lacks the overlap from the frame before.
  for (std::size_t i = 2 * 1152 * 2; i + 1 < ref.size(); i += 2) {
    // Joins two bytes, low one first. The cast to 16 bits brings back the sign before the
    // difference is taken.
    const int a = std::int16_t(ref[i] | ref[i + 1] << 8), b = std::int16_t(pcm[i] | pcm[i + 1] << 8);
    if (std::abs(a - b) > 2) ++differ;
  }
  EXPECT_EQ(differ, 0u);
}

TEST(DecodeStage, SoundThatStartsAfterThePictureKeepsItsPlaceBehindSilence) {
  TempDir dir;
  // The same layout is tried once with PCM, which bypasses the decoder and must match exactly, and
  // once with AAC, which goes through it.
  struct Case {
    const char* name;
    const char* codec;
    int slack;  // a lossy decoder rounds on its own
  } cases[] = {{"late.mov", "-c:a pcm_s16le", 0}, {"late.mp4", "-c:a aac", 8}};
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(3) + " -itsoffset 0.5 -f lavfi -i \"sine=frequency=300:sample_rate=24000:d=2\"" +
                   " -map 0:v -map 1:a -c:v mpeg4 " + c.codec + " " + path));
    FileByteSource file;
    Demuxer demux;
    ASSERT_EQ(file.Open(path), 0);
    ASSERT_TRUE(demux.Open(&file));
    // The track is looked up by kind, because the file holds a picture stream as well.
    int audio = -1;
    for (std::size_t i = 0; i < demux.Streams().size(); ++i)
      if (demux.Streams()[i].kind == StreamKind::Audio) audio = int(i);
    ASSERT_GE(audio, 0) << c.name;
    const StreamInfo& info = demux.Streams()[audio];
    SplitCore core(&demux);
    core.SetActive(audio, true);
    core.SetSegment(0, 20000000);
    ASSERT_TRUE(core.Start());
    AudioStreamParams p;
    p.codec = info.par->codec_id;
    p.sampleRate = info.par->sample_rate;
    p.channels = info.par->ch_layout.nb_channels;
    if (info.par->extradata_size) p.extradata.assign(info.par->extradata, info.par->extradata + info.par->extradata_size);
    AudioDecodeStage stage;
    // PCM needs no decoder, and the short circuit then leaves the stage unopened. The later uses
    // of Push and EndOfStream are guarded by the same flag.
    ASSERT_TRUE(info.pcm || stage.Open(p));
    stage.NewSegment(20000000);
    std::vector<std::uint8_t> pcm;
    std::int64_t expectStart = 0;
    const EmitFn emit = [&](const std::uint8_t* d, std::size_t n, std::int64_t start, std::int64_t stop) {
      // The first block must start at zero although the track begins half a second later. The
      // silence therefore has to arrive as real data and not as a jump in the times.
      EXPECT_EQ(start, expectStart) << c.name;
      expectStart = stop;
      pcm.insert(pcm.end(), d, d + n);
      return true;
    };
    for (;;) {
      SplitSample s;
      const SplitEvent e = core.Next(&s);
      if (e == SplitEvent::Sample) {
        // What the splitter gives out for PCM is ready to play, so it goes directly into the
        // collected sound.
        if (info.pcm) emit(s.bytes.data(), s.bytes.size(), s.start, s.stop);
        else ASSERT_TRUE(stage.Push(s.bytes.data(), s.bytes.size(), s.start, emit));
      } else if (e == SplitEvent::EndOfStream) {
        if (!info.pcm) stage.EndOfStream(emit);
      } else {
        break;
      }
    }
    // Half a second of silence, then the track's own samples: the ffmpeg tool
    // pads the track to the file's start by its time stamps.
    ASSERT_TRUE(Sh(Ffmpeg() + "-i " + path + " -map 0:a -af aresample=async=1:first_pts=0 -t 2 -f s16le " +
                   dir.File("ref.pcm")));
    const auto want = ReadFile(dir.File("ref.pcm"));
    // Two seconds at 24000 Hz are 48000 mono samples of two bytes.
    ASSERT_EQ(want.size(), 48000u * 2) << c.name;
    ASSERT_GE(pcm.size(), want.size()) << c.name;
    // Half a second of silence is 12000 samples or 24000 bytes. Checking 20000 leaves 2000 samples
    // before the sound sets in, because a lossy codec can spread a little of it ahead of its
    // start.
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.begin() + 20000, [](std::uint8_t b) { return b == 0; })) << c.name;
    std::size_t differ = 0;
    for (std::size_t i = 0; i + 1 < want.size(); i += 2) {
      const int a = std::int16_t(want[i] | want[i + 1] << 8);
      const int b = std::int16_t(pcm[i] | pcm[i + 1] << 8);
      // The comparison covers the full two seconds, so sound that arrives a few samples early or
      // late is counted as different almost everywhere.
      if (std::abs(a - b) > c.slack) ++differ;
    }
    EXPECT_EQ(differ, 0u) << c.name;
  }
}

TEST(DecodeStage, AdpcmWaveFromASeekIsSampleExact) {
  TempDir dir;
  // Both codecs pack samples into blocks that start with the decoder state. Decoding can therefore
  // begin at any block and still be exact, but sample 11025 need not be the first of a block, so
  // the surplus before it has to be removed.
  for (const char* codec : {"adpcm_ima_wav", "adpcm_ms"}) {
    const std::string path = dir.File(std::string(codec) + ".wav");
    ASSERT_TRUE(Sh(Ffmpeg() + "-f lavfi -i \"aevalsrc=0.6*sin(2*PI*(200+300*t)*t):s=11025:d=5\" -c:a " + codec + " " +
                   path));
    FileByteSource file;
    Demuxer demux;
    ASSERT_EQ(file.Open(path), 0);
    ASSERT_TRUE(demux.Open(&file));
    const StreamInfo& info = demux.Streams()[0];
    SplitCore core(&demux);
    core.SetActive(0, true);
    core.SetSegment(10000000, 30000000);
    ASSERT_TRUE(core.Start());
    AudioStreamParams p;
    p.codec = info.par->codec_id;
    p.sampleRate = info.par->sample_rate;
    p.channels = info.par->ch_layout.nb_channels;
    // ADPCM cannot be decoded without the block size, since each block begins with a header that
    // has to be found.
    p.blockAlign = info.par->block_align;
    p.bitsPerSample = info.par->bits_per_coded_sample;
    if (info.par->extradata_size) p.extradata.assign(info.par->extradata, info.par->extradata + info.par->extradata_size);
    AudioDecodeStage stage;
    ASSERT_TRUE(stage.Open(p)) << codec;
    // The segment runs from 1 s to 3 s, so its length is 20000000.
    stage.NewSegment(20000000);
    std::vector<std::uint8_t> pcm;
    const EmitFn emit = [&](const std::uint8_t* d, std::size_t n, std::int64_t, std::int64_t) {
      pcm.insert(pcm.end(), d, d + n);
      return true;
    };
    ASSERT_TRUE(DecodeSplit(core, stage, emit)) << codec;
    // The ffmpeg tool's decode from the first block, samples 1 s to 3 s.
    ASSERT_TRUE(Sh(Ffmpeg() + "-i " + path + " -af atrim=start_sample=11025:end_sample=33075 -f s16le " +
                   dir.File("ref.pcm")));
    const auto ref = ReadFile(dir.File("ref.pcm"));
    // Samples 11025 up to 33075 are 22050 mono samples of two bytes.
    ASSERT_EQ(ref.size(), 22050u * 2);
    ASSERT_GE(pcm.size(), ref.size()) << codec;
    pcm.resize(ref.size());
    // No tolerance is given: ADPCM decoding is integer arithmetic, so equal positions mean equal
    // bytes.
    EXPECT_EQ(pcm, ref) << codec;
  }
}

// The passthrough mode keeps the ffmpeg tool from filling the gap with repeated frames itself, so
// the hole really reaches the file.
TEST(DecodeStage, SlotsAnAviLeavesEmptyHoldTheFrameBefore) {
  TempDir dir;
  const std::string path = dir.File("gap.avi");
  // Frames 10 and 11 missing: the AVI writer leaves two empty chunks in their place.
  ASSERT_TRUE(Sh(Ffmpeg() + IndexedVideoInput(2) + " -vf \"select='not(between(n\\,10\\,11))'\" -fps_mode passthrough" +
                 " -c:v mpeg4 -q:v 2 -bf 0 " + path));
  FileByteSource file;
  Demuxer demux;
  ASSERT_EQ(file.Open(path), 0);
  ASSERT_TRUE(demux.Open(&file));
  SplitCore core(&demux);
  core.SetActive(0, true);
  const StreamInfo& info = demux.Streams()[0];
  // The segment ends at the stream's own duration. As it starts at zero, the same value serves as
  // its length for the stage below.
  core.SetSegment(0, info.duration);
  ASSERT_TRUE(core.Start());
  VideoDecodeStage stage;
  ASSERT_TRUE(stage.Open(VideoParamsOf(info), info.frameDuration));
  stage.NewSegment(info.duration);
  std::vector<int> got;
  std::vector<std::int64_t> starts;
  const EmitFn emit = [&](const std::uint8_t* d, std::size_t, std::int64_t start, std::int64_t) {
    got.push_back(FrameIndexOf(d, kWidth, kHeight, 3));
    starts.push_back(start);
    return true;
  };
  ASSERT_TRUE(DecodeSplit(core, stage, emit));
  std::vector<int> want = Range(0, 59);
  // Both empty slots repeat frame 9, the last picture before the gap, so 60 pictures come out
  // although 58 were encoded.
  want[10] = want[11] = 9;
  EXPECT_EQ(got, want);
  // Checked before the loop, so that a wrong count is reported as such and not as a list of
  // shifted times.
  ASSERT_EQ(starts.size(), want.size());
  // The repeated pictures must have the start times of their own slots. The frame duration is
  // rounded to whole units, an error that adds up to less than 60 units over the file, so a
  // tolerance of 1000 units, or 0.1 ms, is ample.
  for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(double(starts[i]), double(i) * info.frameDuration, 1000.0) << i;
}
