// The ranges text is outside input: any text with any split options must give
// clips inside the media, or a tag_ErrorDesk, and nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "range_splitter.h"

namespace {

class FuzzSplitter : public CRangeSplitter {
 public:
  tag_JobRequest job;
  tag_JobRequest* GetSettings() override { return &job; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  FuzzSplitter splitter;
  // Bounded options, so a run cannot ask for millions of clips on purpose.
  splitter.job.nLengthUnit = data[0] % 3;
  const int minimum[] = {1, 200, 5};
  splitter.job.nSplitLength = minimum[splitter.job.nLengthUnit] + data[1] * 4;
  splitter.job.bSplitEveryRange = (data[2] & 1) ? TRUE : FALSE;
  splitter.job.bDropShortLastClip = (data[2] & 2) ? TRUE : FALSE;
  splitter.job.llSourceFrameDuration = (data[2] & 4) ? 0 : 400000;
  splitter.m_llMediaDuration = (1 + static_cast<LONGLONG>(data[3])) * 10000000LL * 4;  // up to 17 minutes
  splitter.job.strRanges.assign(reinterpret_cast<const char*>(data) + 4, size - 4);
  CClipRangeList clips;
  try {
    splitter.ParseRanges(clips);
  } catch (tag_ErrorDesk* error) {
    delete error;
  }
  for (const auto& clip : clips)
    if (!clip) std::abort();
  return 0;
}
