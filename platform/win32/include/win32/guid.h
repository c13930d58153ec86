// GUID text form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case hex.
#pragma once

#include <string>

#include <win32/base.h>

std::string GuidToString(REFGUID g);
bool GuidFromString(const std::string& text, GUID* out);
