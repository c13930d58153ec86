/*
 * Opens a container with libavformat on top of a ByteSource and hands out its audio and video
 * packets, timed in kRefTimeBase units from the container's start. Open sniffs the format, lists
 * the usable streams and settles their durations; streamOf_ then maps libavformat's stream numbers
 * to indexes in streams_, with -1 for those left out. SeekKeyFrame reads ahead to find a key frame
 * and parks the packets in pending_, which Read empties before it asks ReadRaw for more. The
 * source must stay valid as long as the demuxer reads, because the callbacks reach it through
 * source_ and keep their place in position_.
 */
#include "demuxer.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace dsys {
namespace {

constexpr int kIoBufferSize = 64 * 1024;

const char* FormatNameFor(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Avi: return "avi";
    case ContainerKind::Wave: return "wav";
    case ContainerKind::Mpeg1System: return "mpeg";
    case ContainerKind::Mpeg2Program: return "mpeg";
    case ContainerKind::Mpeg1Video: return "mpegvideo";
    case ContainerKind::MpegAudio: return "mp3";
    case ContainerKind::QuickTime: return "mov";
    default: return nullptr;
  }
}

bool HasBottomUpMark(const AVCodecParameters* par) {
  // Nine bytes are compared: the eight letters and the zero that ends the string.
  return par->extradata_size >= 9 &&
         std::memcmp(par->extradata + par->extradata_size - 9, "BottomUp", 9) == 0;
}

bool IsLittleEndianPcm(AVCodecID id) {
  return id == AV_CODEC_ID_PCM_U8 || id == AV_CODEC_ID_PCM_S16LE || id == AV_CODEC_ID_PCM_S24LE ||
         id == AV_CODEC_ID_PCM_S32LE;
}

// Where the samples of a RIFF WAVE file begin, or -1.
std::int64_t WaveDataStart(ByteSource* source) {
  std::uint8_t b[12];
  if (source->Read(0, b, 12) != 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) return -1;
  std::int64_t pos = 12;
  // The limit of 64 chunks keeps a damaged file from holding the loop for long.
  for (int i = 0; i < 64 && source->Read(pos, b, 8) == 8; ++i) {
    const std::int64_t size = std::int64_t(b[4]) | std::int64_t(b[5]) << 8 | std::int64_t(b[6]) << 16 |
                              std::int64_t(b[7]) << 24;
    if (std::memcmp(b, "data", 4) == 0) return pos + 8;
    // RIFF chunks are padded to an even length: a 17-byte chunk at 12 puts the next one at 12 + 8
    // + 17 + 1 = 38.
    pos += 8 + size + (size & 1);
  }
  return -1;
}

// Block-coded audio whose every block holds the same number of samples.
bool HasFixedBlocks(AVCodecID id) {
  // Relies on the order of libavcodec's ids, where the ADPCM codecs form one run that ends before
  // AMR_NB.
  return (id >= AV_CODEC_ID_ADPCM_IMA_QT && id < AV_CODEC_ID_AMR_NB) || id == AV_CODEC_ID_GSM_MS;
}

}  // namespace

Demuxer::~Demuxer() {
  pending_.clear();
  // With custom I/O libavformat leaves io_ alone, so it is freed separately below, after the
  // context that uses it.
  if (ctx_) avformat_close_input(&ctx_);
  if (io_) {
    // Freed through io_ because libavformat may have replaced the buffer that Open allocated.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

int Demuxer::ReadCallback(void* opaque, std::uint8_t* buf, int size) {
  auto* self = static_cast<Demuxer*>(opaque);
  const int got = self->source_->Read(self->position_, buf, size);
  if (got < 0) return AVERROR(EIO);
  // libavformat expects AVERROR_EOF at the end of the data, not a count of 0.
  if (got == 0) return AVERROR_EOF;
  self->position_ += got;
  return got;
}

std::int64_t Demuxer::SeekCallback(void* opaque, std::int64_t offset, int whence) {
  auto* self = static_cast<Demuxer*>(opaque);
  const std::int64_t size = self->source_->Size();
  // AVSEEK_FORCE is a flag that may be added to whence, so it is masked off before the comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size >= 0 ? size : AVERROR(ENOSYS);
    case SEEK_SET: self->position_ = offset; break;
    case SEEK_CUR: self->position_ += offset; break;
    case SEEK_END:
      if (size < 0) return AVERROR(ENOSYS);
      self->position_ = size + offset;
      break;
    default: return AVERROR(EINVAL);
  }
  return self->position_;
}

// An MP3 file with an encoder's info tag names its frame count and the
// encoder's delay and padding; libavformat drops them from the decoded audio
// but keeps them in the stream's duration. The audio's own length in samples,
// or 0 when the file has no such tag.
static std::int64_t TaggedMp3Samples(ByteSource* source) {
  std::uint8_t b[10];
  std::int64_t pos = 0;
  // Several ID3v2 tags can stand one after another, so each is skipped until something else
  // begins.
  while (source->Read(pos, b, 10) == 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    // The size holds seven bits per byte: 0, 0, 2, 1 means 2 * 128 + 1 = 257, and with the 10-byte
    // header the next position is 267 bytes on. Flag 0x10 announces a footer of 10 more bytes.
    const std::int64_t size = (std::int64_t(b[6] & 0x7f) << 21) | ((b[7] & 0x7f) << 14) | ((b[8] & 0x7f) << 7) |
                              (b[9] & 0x7f);
    pos += 10 + size + ((b[5] & 0x10) ? 10 : 0);
  }
  std::uint8_t f[256];
  if (source->Read(pos, f, int(sizeof f)) != int(sizeof f)) return 0;
  if (f[0] != 0xff || (f[1] & 0xe0) != 0xe0 || ((f[1] >> 1) & 3) != 1) return 0;  // a Layer III frame
  const int version = (f[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  // The value 1 is reserved and names no MPEG version.
  if (version == 1) return 0;
  const bool mono = ((f[3] >> 6) & 3) == 3;
  const bool lsf = version != 3;
  const int spf = lsf ? 576 : 1152;
  // The info tag follows the 4-byte frame header and the side information, whose length depends on
  // version and channels. For MPEG-1 stereo it begins at 4 + 32 = 36.
  std::size_t p = 4 + (lsf ? (mono ? 9 : 17) : (mono ? 17 : 32));
  if (std::memcmp(f + p, "Xing", 4) != 0 && std::memcmp(f + p, "Info", 4) != 0) return 0;
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(f[at]) << 24) | (std::uint32_t(f[at + 1]) << 16) | (std::uint32_t(f[at + 2]) << 8) | f[at + 3];
  };
  // Each flag bit announces an optional field, in this order: frame count, byte count, seek table
  // of 100 bytes, quality. With all four present and the tag at 36, p goes from 44 to 156.
  const std::uint32_t flags = be32(p + 4);
  p += 8;
  if (!(flags & 1)) return 0;
  const std::int64_t frames = be32(p);
  p += 4;
  if (flags & 2) p += 4;
  if (flags & 4) p += 100;
  if (flags & 8) p += 4;
  if (p + 24 > sizeof f) return 0;
  if (std::memcmp(f + p, "LAME", 4) != 0 && std::memcmp(f + p, "Lavf", 4) != 0 && std::memcmp(f + p, "Lavc", 4) != 0)
    return 0;
  // Skips the 9-byte encoder name and 12 bytes of other fields to reach the packed delays.
  p += 9 + 12;
  // The upper 12 of these 24 bits are the delay at the start, the lower 12 the padding at the end.
  const std::uint32_t delays = (std::uint32_t(f[p]) << 16) | (std::uint32_t(f[p + 1]) << 8) | f[p + 2];
  const std::int64_t startSkip = (delays >> 12) + 529;  // the encoder's delay and the decoder's
  const std::int64_t endSkip = std::max<std::int64_t>(0, std::int64_t(delays & 0xfff) - 529);
  // For example, 100 MPEG-1 frames with delay 576 and padding 1105 give 115200 - (576 + 529) -
  // (1105 - 529) = 113519 samples.
  const std::int64_t samples = frames * spf - startSkip - endSkip;
  return samples > 0 ? samples : 0;
}

// What was allocated before a failure stays in io_ and ctx_ for the destructor to free.
bool Demuxer::Open(ByteSource* source, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (ctx_ || !source) return fail("demuxer in use");
  source_ = source;
  std::uint8_t head[kSniffBytes];
  const int got = source->Read(0, head, int(sizeof head));
  if (got <= 0) return fail("empty or unreadable");
  kind_ = SniffContainer(head, std::size_t(got));
  const char* name = FormatNameFor(kind_);
  if (!name) return fail("unknown container");

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return fail("out of memory");
  // The callbacks get this pointer back as opaque, so the demuxer must stay at the same address
  // from here on. The buffer belongs to io_ once the call succeeds.
  io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &ReadCallback, nullptr, &SeekCallback);
  if (!io_) {
    av_free(buffer);
    return fail("out of memory");
  }
  ctx_ = avformat_alloc_context();
  if (!ctx_) return fail("out of memory");
  ctx_->pb = io_;
  ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Naming the format keeps libavformat from probing and settling on another one than the sniffer
  // did.
  if (avformat_open_input(&ctx_, nullptr, av_find_input_format(name), nullptr) < 0) {
    ctx_ = nullptr;  // freed by libavformat on failure
    return fail("container not readable");
  }
  if (avformat_find_stream_info(ctx_, nullptr) < 0) return fail("no stream information");

  // Kept in AV_TIME_BASE units, so each use rescales it. Subtracting it makes times count from 0
  // even when the container's own clock starts elsewhere.
  start_ = ctx_->start_time != AV_NOPTS_VALUE ? ctx_->start_time : 0;
  if (kind_ == ContainerKind::Wave) waveData_ = WaveDataStart(source);
  streamOf_.assign(ctx_->nb_streams, -1);
  for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
    AVStream* st = ctx_->streams[i];
    const AVCodecParameters* par = st->codecpar;
    StreamInfo info;
    info.index = int(i);
    // Points into ctx_, so it is valid only while the container is open.
    info.par = par;
    info.timeBase = st->time_base;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0) {
      info.kind = StreamKind::Video;
      // The average rate comes first, then libavformat's base rate, then 25 frames per second. A
      // rate of 30000/1001 gives a frame duration of 333667.
      AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate
                                                                                 : st->r_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
      info.fps = av_q2d(rate);
      info.frameDuration = std::llround(1e7 / info.fps);
      info.fourcc = par->codec_tag;
      if (!info.fourcc) {
        const AVCodecTag* tags[] = {avformat_get_riff_video_tags(), nullptr};
        info.fourcc = av_codec_get_tag(tags, par->codec_id);
      }
      // Tests the container's own tag, because info.fourcc may just have been filled from the
      // table. An AVI with no tag here holds plain RGB rows, which count as top-down unless the
      // extradata carries the mark.
      if (par->codec_id == AV_CODEC_ID_RAWVIDEO && par->codec_tag == 0 &&
          (par->bits_per_coded_sample == 16 || par->bits_per_coded_sample == 24 ||
           par->bits_per_coded_sample == 32) && kind_ == ContainerKind::Avi) {
        info.rawRgbBits = par->bits_per_coded_sample;
        info.rawTopDown = !HasBottomUpMark(par);
        info.fourcc = 0;
      }
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 &&
               par->ch_layout.nb_channels > 0) {
      info.kind = StreamKind::Audio;
      info.pcm = IsLittleEndianPcm(par->codec_id);
      if (par->codec_id == AV_CODEC_ID_PCM_S16BE || par->codec_id == AV_CODEC_ID_PCM_S24BE ||
          par->codec_id == AV_CODEC_ID_PCM_S32BE) {
        info.pcm = true;
        // The bytes per sample tell the reader how many to reverse: 2 for 16-bit, 3 for 24-bit.
        info.pcmSwap = av_get_bits_per_sample(par->codec_id) / 8;
      }
      const AVCodecTag* tags[] = {avformat_get_riff_audio_tags(), nullptr};
      info.formatTag = std::uint16_t(av_codec_get_tag(tags, par->codec_id));
      if (par->codec_id == AV_CODEC_ID_MP3) info.formatTag = 0x55;
      if (par->codec_id == AV_CODEC_ID_MP2 || par->codec_id == AV_CODEC_ID_MP1) info.formatTag = 0x50;
      if (info.pcm) info.formatTag = 1;
    }
    // The stream's own length wins over that of the whole file; with neither, info.duration keeps
    // its default.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      info.duration = av_rescale_q(st->duration, st->time_base, kRefTimeBase);
    else if (ctx_->duration != AV_NOPTS_VALUE && ctx_->duration > 0)
      info.duration = av_rescale_q(ctx_->duration, AV_TIME_BASE_Q, kRefTimeBase);
    if (info.kind == StreamKind::Audio && kind_ == ContainerKind::MpegAudio && par->codec_id == AV_CODEC_ID_MP3) {
      if (const std::int64_t samples = TaggedMp3Samples(source))
        info.duration = av_rescale(samples, 10000000, par->sample_rate);
    }
    if (info.kind == StreamKind::Other) {
      // Tells libavformat to drop the stream's packets, and also keeps EarliestIndexedStream from
      // choosing it.
      st->discard = AVDISCARD_ALL;
      continue;
    }
    // Taken before the push_back, so it is the index the stream is about to get.
    streamOf_[i] = int(streams_.size());
    streams_.push_back(info);
    if (info.duration > duration_) duration_ = info.duration;
  }
  if (streams_.empty()) return fail("no audio or video stream");
  // Has to come last, because it needs the finished stream tables and corrects the durations set
  // above.
  if ((kind_ == ContainerKind::Mpeg1Video || kind_ == ContainerKind::MpegAudio) &&
      ctx_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
    MeasureByPackets();
  return true;
}

// A raw MPEG stream without a length of its own (video elementary streams, MP3
// without an info tag) gets a length guessed from the first bit rate, which
// may be far off: the packets are counted instead.
void Demuxer::MeasureByPackets() {
  std::vector<std::int64_t> ends(streams_.size(), 0);
  PacketPtr pkt(av_packet_alloc());
  if (!pkt) return;
  while (av_read_frame(ctx_, pkt.get()) >= 0) {
    const int s = pkt->stream_index >= 0 && unsigned(pkt->stream_index) < streamOf_.size() ? streamOf_[pkt->stream_index]
                                                                                           : -1;
    const std::int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (s >= 0 && t != AV_NOPTS_VALUE) {
      const AVRational tb = ctx_->streams[pkt->stream_index]->time_base;
      // The end of the packet counted from the container's start: stamped 10 s with a start of 0.5
      // s and lasting 0.04 s, it gives 95400000. Without a duration of its own, the packet counts
      // as one frameDuration.
      const std::int64_t end = av_rescale_q(t, tb, kRefTimeBase) - av_rescale_q(start_, AV_TIME_BASE_Q, kRefTimeBase) +
                               (pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, kRefTimeBase)
                                                  : streams_[s].frameDuration);
      // The maximum is kept because packets can come out of display order, so the last one need
      // not end last.
      ends[s] = std::max(ends[s], end);
    }
    av_packet_unref(pkt.get());
  }
  // Counting has read the file to its end, so it goes back for the first Read.
  avformat_seek_file(ctx_, -1, INT64_MIN, start_, start_, 0);
  const std::int64_t measured = *std::max_element(ends.begin(), ends.end());
  // When no packet had a usable time, the estimated durations stay.
  if (measured <= 0) return;
  duration_ = measured;
  for (std::size_t i = 0; i < streams_.size(); ++i)
    if (ends[i] > 0) streams_[i].duration = ends[i];
}

// Returns 1 with a packet, 0 at the end and -1 on an error. Packets of streams left out are
// skipped.
int Demuxer::ReadRaw(DemuxPacket* out) {
  for (;;) {
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return -1;
    const int rc = av_read_frame(ctx_, pkt.get());
    if (rc == AVERROR_EOF) return 0;
    // A file cut off in its last packet can report an error instead of the end. If the input ran
    // out without an I/O error, that counts as the end.
    if (rc < 0) return avio_feof(ctx_->pb) && !ctx_->pb->error ? 0 : -1;
    if (pkt->stream_index < 0 || unsigned(pkt->stream_index) >= streamOf_.size()) continue;
    const int s = streamOf_[pkt->stream_index];
    if (s < 0) continue;
    const AVRational tb = ctx_->streams[pkt->stream_index]->time_base;
    const std::int64_t start = av_rescale_q(start_, AV_TIME_BASE_Q, tb);
    // After a seek libavformat times WAVE blocks by the header's byte rate,
    // which need not match the blocks (and is often rounded): count the blocks.
    const AVCodecParameters* par = ctx_->streams[pkt->stream_index]->codecpar;
    // Counting works only for whole blocks with equal sample counts, in a packet whose file
    // position is known. Otherwise libavformat's times stand.
    if (waveData_ >= 0 && HasFixedBlocks(par->codec_id) && par->block_align > 0 && par->sample_rate > 0 &&
        pkt->pos >= waveData_ && pkt->duration > 0 && pkt->size >= par->block_align &&
        pkt->size % par->block_align == 0 && pkt->duration % (pkt->size / par->block_align) == 0) {
      // Four blocks of 1024 bytes lasting 8144 samples give 2036 per block. A packet 10240 bytes
      // into the data then starts at block 10, sample 20360.
      const std::int64_t perBlock = pkt->duration / (pkt->size / par->block_align);
      const std::int64_t sample = (pkt->pos - waveData_) / par->block_align * perBlock;
      // start is added here because it is subtracted again below.
      pkt->pts = pkt->dts = av_rescale_q(sample, AVRational{1, par->sample_rate}, tb) + start;
    }
    out->stream = s;
    out->pts = pkt->pts != AV_NOPTS_VALUE ? av_rescale_q(pkt->pts - start, tb, kRefTimeBase) : AV_NOPTS_VALUE;
    out->dts = pkt->dts != AV_NOPTS_VALUE ? av_rescale_q(pkt->dts - start, tb, kRefTimeBase) : AV_NOPTS_VALUE;
    out->duration = pkt->duration > 0 ? av_rescale_q(pkt->duration, tb, kRefTimeBase) : 0;
    out->key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    out->packet = std::move(pkt);
    return 1;
  }
}

int Demuxer::Read(DemuxPacket* out) {
  if (!ctx_) return -1;
  if (!pending_.empty()) {
    *out = std::move(pending_.front());
    pending_.pop_front();
    return 1;
  }
  return ReadRaw(out);
}

// The stream whose first indexed packet comes earliest, and that packet's
// time; -1 when the container has no index to tell.
static int EarliestIndexedStream(AVFormatContext* ctx, std::int64_t* first) {
  int best = -1;
  std::int64_t bestTime = 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    AVStream* st = ctx->streams[i];
    if (st->discard >= AVDISCARD_ALL) continue;
    const AVIndexEntry* e = avformat_index_get_entry(st, 0);
    if (!e || e->timestamp == AV_NOPTS_VALUE) continue;
    // Streams have different time bases, so they are compared in a common one, while the time
    // handed back stays in the stream's own.
    const std::int64_t t = av_rescale_q(e->timestamp, st->time_base, AV_TIME_BASE_Q);
    if (best < 0 || t < bestTime) {
      best = int(i);
      bestTime = t;
      *first = e->timestamp;
    }
  }
  return best;
}

// stream is an index into streams_, and time counts from the container's start. The call only
// moves libavformat's read position; pending_ is the caller's to clear.
bool Demuxer::SeekRaw(int stream, std::int64_t time) {
  const AVStream* st = ctx_->streams[streams_[stream].index];
  // Back to the start: every stream from its first packet, also those stamped
  // before time 0 (encoder priming), which a decoder needs to start warm.
  if (time <= 0) {
    std::int64_t first = 0;
    const int earliest = EarliestIndexedStream(ctx_, &first);
    // Needed only when the earliest indexed packet lies before start_. In other cases the ordinary
    // seek below already reaches the beginning.
    if (earliest >= 0 &&
        av_rescale_q(first, ctx_->streams[earliest]->time_base, AV_TIME_BASE_Q) < start_ &&
        av_seek_frame(ctx_, earliest, first, AVSEEK_FLAG_BACKWARD) >= 0)
      return true;
  }
  // Adds the container's start back on: 2 s with a start of 0.5 s in a 1/90000 time base gives
  // 180000 + 45000 = 225000.
  std::int64_t ts = av_rescale_q(time, kRefTimeBase, st->time_base) +
                    av_rescale_q(start_, AV_TIME_BASE_Q, st->time_base);
  // An MP3 file starts at its first frame, before the encoder's delay that
  // its start time leaves out: with short frames (22.05 kHz and below) the
  // delay spans more than one, and a decoder started past the first lacks
  // the bits that the next frames take from it.
  if (time <= 0 && kind_ == ContainerKind::MpegAudio) ts = 0;
  if (av_seek_frame(ctx_, st->index, ts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  // Both fallbacks go to the beginning of the file, not to the wanted time, so the packets in
  // between are read again.
  return avformat_seek_file(ctx_, -1, INT64_MIN, start_, start_, 0) >= 0 ||
         av_seek_frame(ctx_, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
}

bool Demuxer::SeekKeyFrame(int stream, std::int64_t time) {
  if (!ctx_ || stream < 0 || stream >= int(streams_.size())) return false;
  if (time < 0) time = 0;
  // Holds the wanted time until a key frame is found, and stays so when none is.
  lastKeyTime_ = time;
  // Containers without an index (MPEG) may land after the wanted key frame:
  // step further back until the first key frame found is not late.
  std::int64_t margin = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::int64_t target = time - margin > 0 ? time - margin : 0;
    // Packets of an earlier attempt would otherwise be delivered a second time, and out of order.
    pending_.clear();
    if (!SeekRaw(stream, target)) return false;
    bool found = false;
    std::int64_t keyTime = 0;
    // Limits how many packets one attempt reads, and so how many can pile up in pending_.
    for (int n = 0; n < 4096; ++n) {
      DemuxPacket p;
      if (ReadRaw(&p) <= 0) break;
      if (p.stream == stream) {
        const std::int64_t t = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        // Such packets of the wanted stream are dropped, while those of other streams are queued
        // below so that their data is not lost.
        if (!p.key || t == AV_NOPTS_VALUE) continue;  // nothing decodable before a key frame
        found = true;
        keyTime = t;
        pending_.push_back(std::move(p));
        break;
      }
      pending_.push_back(std::move(p));
    }
    if (!found) {
      if (target == 0) return true;  // the stream has no packet here; nothing to deliver
    } else if (keyTime <= time || target == 0) {
      // Never later than the wanted time, even when the stream's first key frame is.
      lastKeyTime_ = keyTime < time ? keyTime : time;
      return true;
    }
    // The step back starts at one second and doubles. For a time of 5 s the targets are 5, 4, 3, 1
    // and 0 s, and 0 ends the search whatever it finds.
    margin = margin ? margin * 2 : 10000000;
  }
  // After eight attempts the last position is used as it is, with its packets left in pending_.
  return true;
}

AVCodecID CodecFromFourcc(std::uint32_t fourcc) {
  // The RIFF table decides first, and the QuickTime one is asked only about tags it does not know.
  // A tag in neither gives AV_CODEC_ID_NONE.
  const AVCodecTag* riff[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(riff, fourcc);
  if (id != AV_CODEC_ID_NONE) return id;
  const AVCodecTag* mov[] = {avformat_get_mov_video_tags(), nullptr};
  return av_codec_get_id(mov, fourcc);
}

AVCodecID CodecFromFormatTag(std::uint16_t tag) {
  if (tag == 0x55) return AV_CODEC_ID_MP3;
  if (tag == 0x50) return AV_CODEC_ID_MP2;
  const AVCodecTag* riff[] = {avformat_get_riff_audio_tags(), nullptr};
  return av_codec_get_id(riff, tag);
}

}  // namespace dsys
