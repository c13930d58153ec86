// The arithmetic of the Ranges dialog's two sliders: page spans, tic lengths
// and the captions that name them.
#pragma once

#include <win32/base.h>

#include <string>

constexpr int kSlotsPerPage = 15;

// Time one page covers: 15 intervals, at most the whole media.
LONGLONG PageSpanFor(LONGLONG interval, LONGLONG duration);
// Start of the last aligned page of 15 intervals.
LONGLONG LastPageStartFor(LONGLONG duration, LONGLONG interval);
// Frames per tic of the main slider, widened so that tics stay two pixels apart.
LONGLONG MainTicLength(LONGLONG frameCount, LONGLONG interval, LONGLONG frameDuration, BOOL allSelected,
                       BOOL timeBased, int channelWidth);
// "<name> slider: 1 tic = ..." in frames, whole seconds or whole minutes.
std::string FormatSliderCaption(const char* name, LONGLONG ticFrames, LONGLONG frameDuration, BOOL timeBased);
