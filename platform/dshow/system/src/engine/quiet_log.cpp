// The platform reports failures through HRESULTs; FFmpeg's own messages about
// damaged input would only clutter the program's standard error.
extern "C" {
#include <libavutil/log.h>
}

namespace {
const bool kQuiet = [] {
  av_log_set_level(AV_LOG_QUIET);
  return true;
}();
}  // namespace
