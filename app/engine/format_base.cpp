/*
 * Converts between seconds, "h:m:s.ms" text and 100-ns units. Conversions from floating point are
 * clamped first, because casting an out-of-range double to an integer is undefined.
 */
#include "format_base.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// Truncation toward zero that stays defined for any double.
long TruncateToLong(double v) {
  if (std::isnan(v)) return 0;
  // Where long has 64 bits, LONG_MAX rounds up to 2^63 as a double, so the test needs >= to keep
  // that value from the cast.
  if (v >= static_cast<double>(LONG_MAX)) return LONG_MAX;
  if (v <= static_cast<double>(LONG_MIN)) return LONG_MIN;
  return static_cast<long>(v);
}

bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%d" conversion: blanks, an optional sign, at least one digit. The value
// saturates at the 32-bit limits however many digits follow.
bool ScanInt(const std::string& text, size_t& pos, int& value) {
  size_t i = pos;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  long long magnitude = 0;
  // The negative limit is one larger, 2147483648, so that INT_MIN itself can be read.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Clamping at each digit keeps the next multiplication by ten well inside 64 bits.
    if (magnitude > limit) magnitude = limit;
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  pos = i;
  return true;
}

}  // namespace

std::string CFormatBase::FormatTime(double t, BOOL withMilliseconds) const {
  // Each part is taken from what the larger ones leave: 3725.5 gives 1 hour, rest 125.5, then 2
  // minutes, 5 seconds and 500 ms.
  const long h = TruncateToLong(t * (1.0 / 3600.0));
  const double r = t - 3600.0 * static_cast<double>(h);
  const long m = TruncateToLong(r * (1.0 / 60.0));
  const long s = TruncateToLong(r - 60.0 * static_cast<double>(m));
  const long ms = TruncateToLong((r - 60.0 * static_cast<double>(m) - static_cast<double>(s)) * 1000.0);
  char text[96];
  if (withMilliseconds)
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", h, m, s, ms);
  else
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", h, m, s);
  return text;
}

double ParseTimeString(const std::string& text) {
  int fields[4] = {0, 0, 0, 0};
  static const char separators[3] = {':', ':', '.'};
  size_t pos = 0;
  for (int f = 0; f < 4; ++f) {
    if (!ScanInt(text, pos, fields[f])) break;
    if (f == 3) break;
    if (pos >= text.size() || text[pos] != separators[f]) break;
    ++pos;
  }
  // "1:2:3.5" gives 3600 + 120 + 3 + 0.005 = 3723.005.
  return fields[3] * 0.001 + fields[0] * 3600.0 + fields[1] * 60.0 + fields[2];
}

LONGLONG SecondsToReferenceTime(double seconds) {
  const double units = seconds * 10000000.0;
  constexpr LONGLONG limit = LONGLONG(1) << 62;
  // NaN fails both comparisons below, so it has to be caught before them.
  if (std::isnan(units)) return 0;
  if (units >= static_cast<double>(limit)) return limit;
  if (units <= -static_cast<double>(limit)) return -limit;
  return static_cast<LONGLONG>(units);
}
