/*
 * Turns a job's ranges text into a flat list of clips in 100-ns units. ParseRanges reads one range
 * per line, ParseRangeLine converts it to start and stop, and SplitRange appends it whole or cut
 * into equal steps. Without any text the whole medium is treated as one range with index -1. The
 * media duration must be known beforehand, as it closes open ranges and limits the splitting.
 */
#include "range_splitter.h"

#include "engine_strings.h"

namespace {

constexpr UINT IDS_NO_VIDEO_STREAM = 158;

// Text made only of white space gives an empty string, by which ParseRanges skips blank lines.
std::string TrimWhite(const std::string& s) {
  const char* white = " \t\n\v\f\r";
  const size_t first = s.find_first_not_of(white);
  if (first == std::string::npos) return std::string();
  const size_t last = s.find_last_not_of(white);
  return s.substr(first, last - first + 1);
}

}  // namespace

BOOL CRangeSplitter::ParseRanges(CClipRangeList& clips) {
  const tag_JobRequest* job = GetSettings();
  if (!job) return TRUE;  // a splitter without a job has nothing to split
  // -1 tells SplitRange to keep each range in one piece.
  const int splitLength = job->bSplitEveryRange ? job->nSplitLength : -1;
  if (job->strRanges.empty()) {
    SplitRange(clips, splitLength, 0, m_llMediaDuration, -1, job->bDropShortLastClip);
    return TRUE;
  }

  std::string text;
  text.reserve(job->strRanges.size());
  for (char c : job->strRanges)
    if (c != '\r') text += c;

  std::vector<std::unique_ptr<tag_ClipRange>> ranges;
  size_t begin = 0;
  // The last line needs no line feed: its end is the text's size, which moves begin past the size
  // and ends the loop.
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = TrimWhite(text.substr(begin, end - begin));
    if (!line.empty()) ranges.push_back(ParseRangeLine(line));
    begin = end + 1;
  }

  for (size_t i = 0; i < ranges.size(); ++i) {
    const tag_ClipRange& r = *ranges[i];
    // The index counts parsed ranges, not text lines, so blank lines leave no gaps in it.
    SplitRange(clips, splitLength, r.llStart, r.llStop - r.llStart, static_cast<int>(i),
               job->bDropShortLastClip);
  }
  return TRUE;
}

std::unique_ptr<tag_ClipRange> CRangeSplitter::ParseRangeLine(const std::string& line) {
  auto range = std::make_unique<tag_ClipRange>();
  // The first hyphen separates start and stop, so "10-20" gives both. A line without one, such as
  // "10", runs from there to the end of the medium.
  const size_t hyphen = line.find('-');
  if (hyphen != std::string::npos) {
    range->llStart = SecondsToReferenceTime(ParseTimeString(line.substr(0, hyphen)));
    range->llStop = SecondsToReferenceTime(ParseTimeString(line.substr(hyphen + 1)));
  } else {
    range->llStart = SecondsToReferenceTime(ParseTimeString(line));
    range->llStop = m_llMediaDuration;
  }
  return range;
}

void CRangeSplitter::SplitRange(CClipRangeList& clips, int splitLength, LONGLONG start,
                                LONGLONG length, int rangeIndex, BOOL dropShortClip) {
  if (splitLength == -1) {
    clips.push_back(std::make_unique<tag_ClipRange>(tag_ClipRange{start, start + length, rangeIndex}));
    return;
  }

  const tag_JobRequest* job = GetSettings();
  if (!job) return;
  // Worked in 128 bits: the step comes from a stored length and a probed frame
  // duration, neither of which bounds the product.
  __int128 step;
  switch (job->nLengthUnit) {
    case LENGTH_UNIT_MILLISECONDS:
      // Milliseconds to 100-ns units: 1500 becomes 15000000.
      step = static_cast<__int128>(splitLength) * 10000000 / 1000;
      break;
    case LENGTH_UNIT_FRAMES:
      // Frames can be turned into time only with a frame duration, which is 0 for a source without
      // video.
      if (job->llSourceFrameDuration == 0) ThrowErrorDesk(E_FAIL, IDS_NO_VIDEO_STREAM);
      step = static_cast<__int128>(splitLength) * job->llSourceFrameDuration;
      break;
    default:
      step = static_cast<__int128>(splitLength) * 10000000;
      break;
  }
  if (step == 0) return;  // refused by validation before a job is made

  // Rounds up so that a remainder gets its own clip: 25 seconds in steps of 10 give 3 clips, 0 to
  // 10, 10 to 20 and 20 to 25.
  const __int128 count = length / step + (length % step != 0 ? 1 : 0);
  const __int128 end = static_cast<__int128>(start) + length;
  for (__int128 i = 0; i < count; ++i) {
    // Each start is computed from the range's start and not from the previous clip, so skipped
    // clips shift nothing.
    const __int128 clipStart = start + i * step;
    // Clips that would start past the media hold nothing; a range running far
    // beyond the source must not ask for millions of them.
    if (m_llMediaDuration > 0 && clipStart >= m_llMediaDuration) break;
    __int128 clipStop = start + (i + 1) * step;
    if (clipStop > end) clipStop = end;
    // Only a clip cut off at the range's end can be shorter than the step; in the example above
    // the 5-second clip is dropped.
    if (dropShortClip && clipStop - clipStart < step) continue;
    clips.push_back(std::make_unique<tag_ClipRange>(tag_ClipRange{
        static_cast<LONGLONG>(clipStart), static_cast<LONGLONG>(clipStop), rangeIndex}));
  }
}
