/*
 * Stateless integer arithmetic, with times in 100 ns units, that turns an interval, a duration and
 * a frame duration into page spans, page starts and tic lengths, and a tic length into a caption.
 */
#include "ranges_timeline.h"

#include <cstdio>

LONGLONG PageSpanFor(LONGLONG interval, LONGLONG duration) {
  const LONGLONG span = interval * kSlotsPerPage;
  return span > duration ? duration : span;
}

LONGLONG LastPageStartFor(LONGLONG duration, LONGLONG interval) {
  if (interval <= 0) return 0;
  return (duration / (kSlotsPerPage * interval)) * interval * kSlotsPerPage;
}

LONGLONG MainTicLength(LONGLONG frameCount, LONGLONG interval, LONGLONG frameDuration, BOOL allSelected,
                       BOOL timeBased, int channelWidth) {
  if (frameDuration <= 0) return 1;  // a source without frames has nothing to count
  LONGLONG tic;
  // The order of the division matters: at an interval of 1000000 and frames of 400000, the
  // time-based tic is 15000000 / 400000 = 37 frames, the other 2 x 15 = 30.
  if (allSelected)
    tic = frameCount;
  else if (timeBased)
    tic = (interval * kSlotsPerPage) / frameDuration;
  else
    tic = (interval / frameDuration) * kSlotsPerPage;
  if (tic <= 0) tic = 1;
  const LONGLONG n = frameCount / tic;
  // Example: 10000 frames at a tic of 15 make n = 666, on 400 pixels 0.6 pixels each, so the tic
  // widens to 10000 / 200 = 50.
  if (n > 0 && channelWidth > 0 && double(channelWidth) / double(n) < 2.0)
    tic = static_cast<LONGLONG>(double(frameCount) / (channelWidth * 0.5));
  return tic > 0 ? tic : 1;
}

std::string FormatSliderCaption(const char* name, LONGLONG ticFrames, LONGLONG frameDuration, BOOL timeBased) {
  char text[128];
  const LONGLONG fps = frameDuration > 0 ? 10000000 / frameDuration : 0;
  if (!timeBased || fps <= 0)
    std::snprintf(text, sizeof text, "%s slider: 1 tic = %d frm", name, static_cast<int>(ticFrames));
  else if (ticFrames <= 60 * fps)
    std::snprintf(text, sizeof text, "%s slider: 1 tic = %d c", name, static_cast<int>(ticFrames / fps));
  else
    std::snprintf(text, sizeof text, "%s slider: 1 tic = %d m", name, static_cast<int>(ticFrames / (60 * fps)));
  return text;
}
