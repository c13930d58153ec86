// The text of a .rg file of the ranges grid editor: one range a line, begin
// and end joined by a hyphen, lines separated by one LF.
#pragma once

#include <string>
#include <vector>

struct tag_RangeRow {
  std::string begin;
  std::string end;  // empty: a range without end
};

// CRs go, the text is cut at each LF, pieces are trimmed and empty ones
// skipped; each piece is split at its first hyphen. Times are not checked.
std::vector<tag_RangeRow> ParseRangesText(const std::string& text);
// The rows joined with LF, no line end after the last.
std::string BuildRangesText(const std::vector<tag_RangeRow>& rows);
// One line: the begin alone when the end is empty, else begin-end.
std::string RangeLine(const tag_RangeRow& row);
