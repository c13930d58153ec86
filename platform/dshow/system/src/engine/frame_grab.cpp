/*
 * Decodes one still picture of a video stream into a packed 24-bit DIB and writes such a DIB out
 * as a BMP file. Open must succeed first, since GrabDib reads through the demuxer it creates.
 * GrabDib then seeks to a key frame, feeds that stream's packets to a decoder and scales the
 * chosen frame to the size asked for. The decoder stays open between grabs from one stream, so it
 * is flushed after each seek.
 */
#include "frame_grab.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace dsys {
namespace {

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

void PutDibHeader(std::uint8_t* h, int width, int height, int bits, std::uint32_t imageSize) {
  std::memset(h, 0, 40);
  Put32(h, 40);
  Put32(h + 4, std::uint32_t(width));
  Put32(h + 8, std::uint32_t(height));
  Put16(h + 12, 1);
  Put16(h + 14, std::uint16_t(bits));
  Put32(h + 20, imageSize);
}

int FrameGrabber::Open(const std::string& path) {
  // The demuxer is handed file_, so the old one goes before the file is opened anew; after a
  // failure demux_ stays null and GrabDib refuses.
  demux_.reset();
  decoderStream_ = -1;
  if (const int err = file_.Open(path)) return err;
  auto demux = std::make_unique<Demuxer>();
  if (!demux->Open(&file_)) return EINVAL;
  demux_ = std::move(demux);
  return 0;
}

bool FrameGrabber::OpenDecoder(int stream) {
  if (decoderStream_ == stream) return true;
  const StreamInfo& info = demux_->Streams()[stream];
  VideoStreamParams p;
  p.codec = info.par->codec_id;
  p.width = info.par->width;
  p.height = info.par->height;
  p.bitsPerSample = info.par->bits_per_coded_sample;
  p.fourcc = info.par->codec_tag;
  if (info.par->extradata_size > 0)
    p.extradata.assign(info.par->extradata, info.par->extradata + info.par->extradata_size);
  decoder_ = VideoDecoder();
  if (!decoder_.Open(p)) return false;
  decoderStream_ = stream;
  return true;
}

bool FrameGrabber::GrabDib(int stream, std::int64_t time, int width, int height, std::vector<std::uint8_t>* dib) {
  if (!demux_ || stream < 0 || stream >= int(Streams().size()) || width <= 0 || height <= 0) return false;
  if (Streams()[stream].kind != StreamKind::Video || !OpenDecoder(stream)) return false;
  if (time < 0) time = 0;
  if (!demux_->SeekKeyFrame(stream, time)) return false;
  // Frames still held from an earlier grab could otherwise come out first, with times that have
  // nothing to do with this seek.
  decoder_.Flush();
  FramePtr best(av_frame_alloc()), frame(av_frame_alloc());
  if (!best || !frame) return false;
  bool have = false, done = false, draining = false;
  // The last frame starting at or before the time; the first one when all start later.
  auto take = [&]() {
    // With frames at 0, 40 and 80 and a time of 50, 0 and then 40 are kept, and 80 sets done
    // without replacing 40. A frame without a time stamp replaces the kept one and the search goes
    // on.
    for (;;) {
      const int rc = decoder_.Receive(frame.get());
      if (rc <= 0) return rc;
      const std::int64_t pts = frame->best_effort_timestamp;
      if (have && pts != AV_NOPTS_VALUE && pts > time) {
        done = true;
        return 1;
      }
      av_frame_unref(best.get());
      av_frame_move_ref(best.get(), frame.get());
      have = true;
      if (pts != AV_NOPTS_VALUE && pts > time) {
        done = true;
        return 1;
      }
    }
  };
  while (!done) {
    if (!draining) {
      DemuxPacket p;
      const int rc = demux_->Read(&p);
      if (rc <= 0) {
        // A read error is treated as the end of the file: the frames still inside the decoder may
        // yet hold the one wanted.
        draining = true;
        decoder_.Drain();
      } else if (p.stream == stream) {
        decoder_.Send(p.packet->data, p.packet->size, p.pts != AV_NOPTS_VALUE ? p.pts : p.dts, p.key);
      } else {
        continue;
      }
    }
    // Before draining, zero or less from take just leads to another packet; afterwards it ends the
    // search.
    if (take() <= 0 && draining) break;
  }
  if (!have) return false;
  const std::uint32_t bytes = std::uint32_t(width) * 3 * std::uint32_t(height);
  dib->assign(40 + std::size_t(bytes), 0);
  PutDibHeader(dib->data(), width, height, 24, bytes);
  const ImageView dst = BottomUpRgb(RgbFormat::Rgb24, dib->data() + 40, width, height);
  return convert_.Convert(FrameView(best.get()), dst);
}

bool WriteBmpFile(const std::string& path, const std::vector<std::uint8_t>& dib) {
  if (dib.size() < 40) return false;
  const int width = int(dib[4] | dib[5] << 8 | dib[6] << 16 | dib[7] << 24);
  const int height = int(dib[8] | dib[9] << 8 | dib[10] << 16 | dib[11] << 24);
  // The file pads rows to four bytes and the DIB does not: 5 pixels are 15 bytes there and 16 in
  // the file.
  const std::size_t row = std::size_t(width) * 3, padded = (row + 3) & ~std::size_t(3);
  if (width <= 0 || height <= 0 || dib.size() < 40 + row * std::size_t(height)) return false;
  const std::uint32_t image = std::uint32_t(padded * std::size_t(height));
  std::uint8_t head[54];
  head[0] = 'B';
  head[1] = 'M';
  Put32(head + 2, 54 + image);
  Put32(head + 6, 0);
  Put32(head + 10, 54);
  PutDibHeader(head + 14, width, height, 24, image);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
  const std::uint8_t zero[3] = {};
  for (int y = 0; ok && y < height; ++y) {
    ok = std::fwrite(dib.data() + 40 + row * std::size_t(y), 1, row, f) == row &&
         (padded == row || std::fwrite(zero, 1, padded - row, f) == padded - row);
  }
  // The close comes first in the expression so that it happens even after a failed write; buffered
  // data may fail to reach the disk only here.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) ::unlink(path.c_str());  // no half-written bitmap left looking like a result
  return ok;
}

}  // namespace dsys
