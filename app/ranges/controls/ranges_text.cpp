/*
 * Turns the text of a range list into rows and back, keeping each time as a plain string. A round
 * trip tidies the text: CRs, blank lines and a hyphen with nothing after it do not come back.
 */
#include "ranges_text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

}  // namespace

std::vector<tag_RangeRow> ParseRangesText(const std::string& text) {
  std::string plain;
  plain.reserve(text.size());
  for (char c : text)
    if (c != '\r') plain.push_back(c);
  std::vector<tag_RangeRow> rows;
  size_t start = 0;
  // The <= admits one last empty piece, which is skipped: "10-20\n" has 6 characters, so the
  // second pass starts at 6 and sets start to 7, which ends the loop.
  while (start <= plain.size()) {
    size_t stop = plain.find('\n', start);
    if (stop == std::string::npos) stop = plain.size();
    const std::string piece = Trim(plain.substr(start, stop - start));
    if (!piece.empty()) {
      const size_t hyphen = piece.find('-');
      if (hyphen == std::string::npos)
        rows.push_back({piece, ""});
      else
        rows.push_back({piece.substr(0, hyphen), piece.substr(hyphen + 1)});
    }
    start = stop + 1;
  }
  return rows;
}

std::string RangeLine(const tag_RangeRow& row) { return row.end.empty() ? row.begin : row.begin + "-" + row.end; }

std::string BuildRangesText(const std::vector<tag_RangeRow>& rows) {
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) text += '\n';
    text += RangeLine(rows[i]);
  }
  return text;
}
