/*
 * Splits a command line into source and destination paths in one left-to-right pass. One token
 * buffer collects characters while a pending target remembers which path the last switch asked
 * for; when a token ends, it goes to that target and both are reset. Quoted text skips the blank
 * and switch tests.
 */
#include "command_line_text.h"

const char* const g_pszCommandLineUsage =
    "Usage: selvane.exe [/M] {Path} [/D] {path}\n\n/M - Path to media file\n/D - Path to destination folder.";

namespace {
bool IsSwitchChar(char c) { return c == '-' || c == '/' || c == '\\'; }
bool IsSwitchLetter(char c) { return c == '?' || c == 'm' || c == 'M' || c == 'd' || c == 'D'; }
}  // namespace

ECommandLineResult ParseCommandLineText(const std::string& text, std::string& source,
                                        std::string& destination) {
  enum class Target { None, Source, Destination };
  std::string token;
  bool inQuotes = false;
  Target pending = Target::None;
  auto assign = [&] {
    if (pending == Target::Source) source = token;
    else if (pending == Target::Destination) destination = token;
  };

  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"') {
        assign();
        token.clear();
        pending = Target::None;
        inQuotes = false;
      } else {
        token += c;
      }
      continue;
    }
    if (c == '"') {
      // The token is not cleared here, so text touching the quote is joined to it: ab"c d" gives
      // abc d.
      inQuotes = true;
      continue;
    }
    if (c == ' ' && !token.empty()) {
      assign();
      token.clear();
      pending = Target::None;
      continue;
    }
    if (IsSwitchChar(c) && i + 1 < n && IsSwitchLetter(text[i + 1]) && (i + 2 == n || text[i + 2] == ' ')) {
      const char letter = text[i + 1];
      if (letter == '?') return ECommandLineResult::UsageRequested;
      // The token before the switch still belongs to the previous one, so it is stored before
      // pending changes.
      assign();
      token.clear();
      pending = (letter == 'm' || letter == 'M') ? Target::Source : Target::Destination;
      ++i;
      continue;
    }
    if (c == ' ') continue;
    token += c;
  }
  if (pending != Target::None) assign();
  return ECommandLineResult::Parsed;
}
