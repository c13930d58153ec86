// The frame-rate rule: an input frame is dropped while the output runs ahead of
// the input, and repeated while it lags behind. Times are the frame counts
// times the frame durations (100-ns units), compared as signed 64-bit values.
#pragma once

#include <win32/base.h>

struct CCadence {
  DWORD target = 0;  // duration of one output frame
  DWORD source = 0;  // duration of one input frame
  LONGLONG inputCount = 0;
  LONGLONG outputCount = 0;

  // Without both durations there is no rate to convert: every frame passes
  // once. (A zero source would drop every frame after the first; a zero target
  // would repeat the first one for ever.)
  bool PassesThrough() const { return target == 0 || source == 0; }

  LONGLONG InputTime() const { return static_cast<LONGLONG>(source) * inputCount; }
  LONGLONG OutputTime() const { return static_cast<LONGLONG>(target) * outputCount; }

  bool Drops() const { return !PassesThrough() && OutputTime() > InputTime(); }
  // Asked after each delivery of the current frame.
  bool WantsRepeat() const { return !PassesThrough() && OutputTime() < InputTime(); }

  void Restart() { inputCount = outputCount = 0; }
};
