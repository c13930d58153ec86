// The application's string table (app/res/strings.rc), looked up by id.
#pragma once

#include <win32/base.h>

#include <string>

// The text of a string-table entry; empty for an id the table does not hold.
std::string LoadEngineString(UINT id);

// A string-table text with its one "%s" filled. The argument is inserted as
// text, so a percent sign in it (a file name) arrives unchanged.
std::string FormatEngineString(UINT id, const std::string& argument);
