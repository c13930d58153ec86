// The frame-rate rule: output frame n, at n target durations, shows the input
// frame on screen at that time. An input frame is dropped when no output time
// falls inside it and repeated while output times do; the first frame of a run
// is always delivered. Times are the frame counts times the frame durations
// (100-ns units); a thousandth of an output frame of slack absorbs the rounding
// of a duration such as 666,667 for 15 frames per second.
#pragma once

#include <win32/base.h>

#include <algorithm>

struct CCadence {
  DWORD target = 0;  // duration of one output frame
  DWORD source = 0;  // duration of one input frame
  LONGLONG inputCount = 0;
  LONGLONG outputCount = 0;

  // Without both durations there is no rate to convert: every frame passes
  // once. (A zero source would drop every frame after the first; a zero target
  // would repeat the first one for ever.)
  bool PassesThrough() const { return target == 0 || source == 0; }

  LONGLONG segment = -1;  // length of the running segment; -1 when open-ended

  // Output frames whose times lie before `end`.
  LONGLONG FramesBefore(LONGLONG end) const {
    const LONGLONG t = static_cast<LONGLONG>(target);
    return end <= 0 ? 0 : (end - t / 1000 + t - 1) / t;
  }
  // Output frames due by the end of the current input frame, none past the segment's end.
  LONGLONG Due() const {
    const LONGLONG due = FramesBefore(static_cast<LONGLONG>(source) * (inputCount + 1));
    return segment >= 0 ? std::min(due, FramesBefore(segment)) : due;
  }

  bool Drops() const { return !PassesThrough() && outputCount > 0 && outputCount >= Due(); }
  // Asked after each delivery of the current frame.
  bool WantsRepeat() const { return !PassesThrough() && outputCount < Due(); }

  void Restart() { inputCount = outputCount = 0; }
};
