// The switches of the command line: M (source media path), D (destination
// folder) and ? (usage).
#pragma once

#include <string>

enum class ECommandLineResult { Parsed, UsageRequested };

// Walks the text left to right. Only the blank separates tokens; "-", "/" and
// "\" followed by ?, m or d and then a blank or the end start a switch
// wherever they stand outside quotes; a token following no switch is dropped.
// Only the paths the text names are changed.
ECommandLineResult ParseCommandLineText(const std::string& text, std::string& source,
                                        std::string& destination);

// The usage box's text.
extern const char* const g_pszCommandLineUsage;
