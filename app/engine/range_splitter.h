// Turns a job's ranges text and split options into the ordered list of clips.
#pragma once

#include "format_base.h"
#include "job_records.h"

#include <memory>
#include <string>
#include <vector>

typedef std::vector<std::unique_ptr<tag_ClipRange>> CClipRangeList;

class CRangeSplitter : public CFormatBase {
public:
  CRangeSplitter() = default;
  ~CRangeSplitter() override = default;

  // The record whose fields drive the split; the derived job returns its own.
  virtual tag_JobRequest* GetSettings() { return nullptr; }

  // Appends the clips of every range of the ranges text (the whole media when
  // the text is empty). Raises tag_ErrorDesk when frames are asked for and the
  // source has no frame duration; clips appended before stay in the list.
  BOOL ParseRanges(CClipRangeList& clips);

  // "start-stop" or "start" alone (which runs to the media end).
  std::unique_ptr<tag_ClipRange> ParseRangeLine(const std::string& line);

  // Appends the clips of one range; splitLength -1 means one clip for the range.
  void SplitRange(CClipRangeList& clips, int splitLength, LONGLONG start, LONGLONG length,
                  int rangeIndex, BOOL dropShortClip);

  LONGLONG m_llMediaDuration = 0;  // 100-ns units, set by the job before the split
};
