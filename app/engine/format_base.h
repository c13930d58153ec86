// The polymorphic root of the application's classes, with the time formatter
// every time display uses, and the reader of "h:m:s.ms" times.
#pragma once

#include <win32/base.h>

#include <string>

class CFormatBase {
public:
  virtual ~CFormatBase() = default;

  // "hh:mm:ss" or "hh:mm:ss.mmm" from seconds; every part truncated, never
  // rounded, so 2.3 s shows as 00:00:02.299. Hours are not limited.
  std::string FormatTime(double seconds, BOOL withMilliseconds) const;
};

// Reads "%d:%d:%d.%d" as hours, minutes, seconds and a whole count of
// milliseconds (so "1.5" after the seconds is 5 ms). Missing fields count as 0
// and reading stops at the first character that does not fit. Fields beyond
// the range of a 32-bit integer are held at its limits instead of overflowing.
double ParseTimeString(const std::string& text);

// Seconds to 100-ns units, truncated toward zero; held inside +-2^62 so that
// differences and sums of two such times still fit in 64 bits.
LONGLONG SecondsToReferenceTime(double seconds);
