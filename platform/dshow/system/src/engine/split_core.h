// What a splitter does between the demuxer and its output pins: applies the
// segment (seek start and stop), stamps samples relative to the start, turns
// container RGB into the graph's rows, cuts PCM sample-exactly into 10 ms
// samples and tells when each stream has ended.
#pragma once

#include "demuxer.h"

#include <cstdint>
#include <vector>

namespace dsys {

struct SplitSample {
  int stream = -1;
  std::vector<std::uint8_t> bytes;
  std::int64_t start = 0;  // 100 ns from the segment start; negative before it
  std::int64_t stop = 0;
  bool sync = false;
  bool discontinuity = false;
};

enum class SplitEvent { Sample, EndOfStream, Finished, Error };

class SplitCore {
 public:
  explicit SplitCore(Demuxer* demux);

  void SetActive(int stream, bool active);
  // Downstream wants no more of this stream in this run.
  void EndStream(int stream) { streams_[stream].ended = true; }
  bool IsActive(int stream) const { return streams_[stream].active; }
  // stop < 0 means the end of the media.
  void SetSegment(std::int64_t start, std::int64_t stop);
  std::int64_t SegmentStart() const { return start_; }
  std::int64_t SegmentStop() const { return stop_; }

  // Seeks and resets every stream; call before the first Next of a run.
  bool Start();
  // Sample: `out` holds one; EndOfStream: `out->stream` ended; Finished: all
  // active streams ended; Error: the source failed to read.
  SplitEvent Next(SplitSample* out);

 private:
  struct State {
    bool active = false;
    bool ended = true;
    bool first = true;
    bool needKey = false;
    std::int64_t lastTime = AV_NOPTS_VALUE;
    // PCM: pending bytes and the absolute sample number of their first sample.
    std::vector<std::uint8_t> pcm;
    std::int64_t pcmSample = -1;
    std::int64_t startSample = 0;
  };

  bool TakePacket(DemuxPacket& p, SplitSample* out);
  bool ShapeRaw(const StreamInfo& info, State& st, DemuxPacket& p, SplitSample* out);
  void ShapePcm(const StreamInfo& info, State& st, const DemuxPacket& p);
  // 1 a chunk, 0 not enough yet, -1 the stream reached the stop
  int PopPcmChunk(int stream, bool flush, SplitSample* out);
  std::int64_t StopTime() const;

  Demuxer* demux_;
  std::vector<State> streams_;
  std::int64_t start_ = 0;
  std::int64_t stop_ = -1;
  bool eof_ = false;
  bool finished_ = false;
};

// Rows of a raw RGB packet as the graph carries them: bottom-up, unpadded.
bool RepackRawRgb(const std::uint8_t* data, std::size_t size, int width, int height, int bits, bool topDown,
                  std::vector<std::uint8_t>* out);

}  // namespace dsys
