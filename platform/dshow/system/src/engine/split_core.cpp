/*
 * Turns the packets of one demuxer into samples for the active streams, timed from the segment
 * start. After SetActive and SetSegment, Start resets the per-stream state and seeks, and Next is
 * called until it returns Finished. Next hands out buffered PCM first and reads a packet only when
 * no stream has a chunk ready. TakePacket sends raw RGB through ShapeRaw, passes compressed data
 * on whole, and lets ShapePcm buffer PCM, from which PopPcmChunk later cuts short pieces.
 */
#include "split_core.h"

#include <algorithm>
#include <cstring>

namespace dsys {
namespace {

std::int64_t SampleOf(std::int64_t time, int rate) { return av_rescale_rnd(time, rate, 10000000, AV_ROUND_NEAR_INF); }
std::int64_t TimeOf(std::int64_t sample, int rate) { return av_rescale_rnd(sample, 10000000, rate, AV_ROUND_NEAR_INF); }
int BlockAlign(const StreamInfo& info) {
  const int bytes = av_get_bits_per_sample(info.par->codec_id) / 8;
  return bytes * info.par->ch_layout.nb_channels;
}

}  // namespace

bool RepackRawRgb(const std::uint8_t* data, std::size_t size, int width, int height, int bits, bool topDown,
                  std::vector<std::uint8_t>* out) {
  if (width <= 0 || height <= 0 || bits % 8) return false;
  const std::size_t tight = std::size_t(width) * std::size_t(bits / 8);
  const std::size_t padded = (tight + 3) & ~std::size_t(3);
  std::size_t stride;
  // The padded size is tried first, since padded data would pass the tight test too and come out
  // slanted. A 24-bit picture 5 wide and 2 high is padded at 32 bytes, tight at 30 or 31 and
  // dropped below 30.
  if (size >= padded * std::size_t(height)) stride = padded;
  else if (size >= tight * std::size_t(height)) stride = tight;
  else return false;  // a short frame is damaged: dropped
  out->resize(tight * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    const int from = topDown ? height - 1 - y : y;
    std::memcpy(out->data() + tight * std::size_t(y), data + stride * std::size_t(from), tight);
  }
  return true;
}

SplitCore::SplitCore(Demuxer* demux) : demux_(demux), streams_(demux->Streams().size()) {}

// To be called before Start, which marks inactive streams ended and gives the active ones a fresh
// state.
void SplitCore::SetActive(int stream, bool active) { streams_[stream].active = active; }

void SplitCore::SetSegment(std::int64_t start, std::int64_t stop) {
  start_ = start < 0 ? 0 : start;
  stop_ = stop;
}

std::int64_t SplitCore::StopTime() const { return stop_ < 0 ? INT64_MAX : stop_; }

bool SplitCore::Start() {
  eof_ = false;
  finished_ = false;
  int seekStream = -1;
  const auto& infos = demux_->Streams();
  for (std::size_t i = 0; i < streams_.size(); ++i) {
    State& st = streams_[i];
    const bool active = st.active;
    st = State();
    st.active = active;
    st.ended = !active;
    if (!active) continue;
    const StreamInfo& info = infos[i];
    st.needKey = info.kind == StreamKind::Video && info.rawRgbBits == 0;
    if (info.kind == StreamKind::Audio) st.startSample = SampleOf(start_, info.par->sample_rate);
    // Video decides where reading starts: its key frame is the earliest point needed.
    if (seekStream < 0 || (info.kind == StreamKind::Video && infos[seekStream].kind != StreamKind::Video))
      seekStream = int(i);
  }
  // An empty segment, or one past the end, ends every stream at once.
  if (seekStream < 0) return true;
  if (StopTime() <= start_ || (demux_->Duration() > 0 && start_ >= demux_->Duration())) {
    // With eof_ set, Next reads nothing and gives one EndOfStream for each active stream before
    // Finished.
    eof_ = true;
    return true;
  }
  return demux_->SeekKeyFrame(seekStream, start_);
}

bool SplitCore::ShapeRaw(const StreamInfo& info, State& st, DemuxPacket& p, SplitSample* out) {
  const std::int64_t t = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
  // A frame that straddles the start is kept with a negative time: with a start of 1000000, one at
  // 800000 lasting 400000 becomes -200000 to 200000.
  if (t == AV_NOPTS_VALUE || t + info.frameDuration <= start_) return false;
  if (!RepackRawRgb(p.packet->data, std::size_t(p.packet->size), info.par->width, info.par->height, info.rawRgbBits,
                    info.rawTopDown, &out->bytes))
    return false;
  out->start = t - start_;
  out->stop = out->start + info.frameDuration;
  out->sync = true;
  return true;
}

// Returns 1 with a chunk, 0 when there is nothing to give yet and -1 once the stop is reached. At
// 44100 Hz in 16-bit stereo a chunk is 441 samples, 1764 bytes; flush lets a shorter remainder
// out.
int SplitCore::PopPcmChunk(int stream, bool flush, SplitSample* out) {
  const StreamInfo& info = demux_->Streams()[stream];
  State& st = streams_[stream];
  const int align = BlockAlign(info);
  const int rate = info.par->sample_rate;
  const std::size_t chunk = std::size_t(std::max(1, rate / 100)) * std::size_t(align);
  if (align <= 0 || st.pcm.empty() || (!flush && st.pcm.size() < chunk)) return 0;
  if (TimeOf(st.pcmSample, rate) >= StopTime()) {
    st.pcm.clear();
    return -1;
  }
  const std::size_t take = std::min(chunk, st.pcm.size());
  out->stream = stream;
  out->bytes.assign(st.pcm.begin(), st.pcm.begin() + std::ptrdiff_t(take));
  st.pcm.erase(st.pcm.begin(), st.pcm.begin() + std::ptrdiff_t(take));
  const std::int64_t n = std::int64_t(take / std::size_t(align));
  // Both times come from sample counts, so rounding does not add up and one chunk stops exactly
  // where the next starts.
  out->start = TimeOf(st.pcmSample - st.startSample, rate);
  out->stop = TimeOf(st.pcmSample + n - st.startSample, rate);
  out->sync = true;
  st.pcmSample += n;
  return 1;
}

void SplitCore::ShapePcm(const StreamInfo& info, State& st, const DemuxPacket& p) {
  const int align = BlockAlign(info);
  const int rate = info.par->sample_rate;
  if (align <= 0) return;
  const std::uint8_t* data = p.packet->data;
  std::size_t size = std::size_t(p.packet->size) - std::size_t(p.packet->size) % std::size_t(align);
  std::int64_t first = -1;
  // After the first packet kept, the position follows from the samples counted, not from time
  // stamps, so jitter in them makes neither gaps nor overlaps.
  if (st.pcmSample >= 0) first = st.pcmSample + std::int64_t(st.pcm.size() / std::size_t(align));
  else first = p.pts != AV_NOPTS_VALUE ? SampleOf(p.pts, rate) : st.startSample;
  // Samples before the segment start are cut off sample-exactly.
  if (first < st.startSample) {
    const std::int64_t skip = std::min<std::int64_t>(st.startSample - first, std::int64_t(size / std::size_t(align)));
    data += skip * align;
    size -= std::size_t(skip * align);
    first += skip;
  }
  // A packet wholly before the start leaves pcmSample negative, so the next one is still placed by
  // its own time stamp.
  if (size == 0) return;
  if (st.pcmSample < 0) {
    // Sound that begins after the segment start (a track starting later than
    // the picture) keeps its place behind silence.
    const std::int64_t gap = std::min(first - st.startSample, kMaxMadeUpSeconds * rate);
    if (gap > 0) {
      const std::uint8_t zero = info.par->codec_id == AV_CODEC_ID_PCM_U8 ? 0x80 : 0;
      st.pcm.assign(std::size_t(gap) * std::size_t(align), zero);
      first -= gap;
    }
    st.pcmSample = first;
  }
  const std::size_t at = st.pcm.size();
  st.pcm.insert(st.pcm.end(), data, data + size);
  if (const int n = info.pcmSwap; n > 1)
    for (std::size_t i = at; i + std::size_t(n) <= st.pcm.size(); i += std::size_t(n))
      std::reverse(st.pcm.begin() + std::ptrdiff_t(i), st.pcm.begin() + std::ptrdiff_t(i) + n);
}

bool SplitCore::TakePacket(DemuxPacket& p, SplitSample* out) {
  const int s = p.stream;
  State& st = streams_[s];
  if (!st.active || st.ended) return false;  // inactive outputs drop their packets
  const StreamInfo& info = demux_->Streams()[s];
  const std::int64_t t = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
  if (info.kind == StreamKind::Audio && info.pcm) {
    ShapePcm(info, st, p);
    return false;  // chunks are popped by Next
  }
  // Decode order may differ from display order: the stream ends once its
  // decoding times reach the stop.
  const std::int64_t order = p.dts != AV_NOPTS_VALUE ? p.dts : t;
  // Both times must reach the stop: with a stop of 1000000, a packet decoded at 800000 but shown
  // at 1200000 still goes out, as frames shown before the stop may depend on it.
  if (order != AV_NOPTS_VALUE && order >= StopTime() && (t == AV_NOPTS_VALUE || t >= StopTime())) {
    st.ended = true;
    out->stream = s;
    out->bytes.clear();
    return true;  // reported as the end of that stream
  }
  if (info.rawRgbBits) {
    if (!ShapeRaw(info, st, p, out)) return false;
  } else {
    if (st.needKey && !p.key) return false;
    st.needKey = false;
    std::int64_t when = t;
    if (when == AV_NOPTS_VALUE) when = st.lastTime != AV_NOPTS_VALUE ? st.lastTime + info.frameDuration : start_;
    st.lastTime = when;
    const std::int64_t dur = p.duration > 0 ? p.duration : info.frameDuration;
    out->bytes.assign(p.packet->data, p.packet->data + p.packet->size);
    // Negative for frames between the key frame and the segment start, which are passed on because
    // later frames may be decoded from them.
    out->start = when - start_;
    out->stop = out->start + dur;
    out->sync = p.key;
  }
  out->stream = s;
  return true;
}

SplitEvent SplitCore::Next(SplitSample* out) {
  for (;;) {
    if (finished_) return SplitEvent::Finished;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      State& st = streams_[i];
      if (!st.active || st.ended) continue;
      // Whole PCM chunks go out before more is read; everything left at the end.
      const int rc = PopPcmChunk(int(i), eof_, out);
      if (rc > 0) {
        out->discontinuity = st.first;
        st.first = false;
        return SplitEvent::Sample;
      }
      if (rc < 0 || eof_) {
        st.ended = true;
        out->stream = int(i);
        return SplitEvent::EndOfStream;
      }
    }
    bool all = true;
    // Inactive streams count as ended since Start. Once the others have met their stop, reading
    // ceases even before the end of the file.
    for (const State& st : streams_) all = all && st.ended;
    if (all) {
      finished_ = true;
      return SplitEvent::Finished;
    }
    DemuxPacket p;
    const int rc = demux_->Read(&p);
    if (rc < 0) return SplitEvent::Error;
    if (rc == 0) {
      eof_ = true;
      continue;
    }
    out->stream = -1;
    if (!TakePacket(p, out)) continue;
    State& st = streams_[out->stream];
    // TakePacket returns true for a stream's end as well as for a sample; ended tells them apart.
    if (st.ended) return SplitEvent::EndOfStream;
    out->discontinuity = st.first;
    st.first = false;
    return SplitEvent::Sample;
  }
}

}  // namespace dsys
