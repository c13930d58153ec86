// Look-ups in the registered resource tables (the program's own and the framework's).
#pragma once

#include <mfc/resource_table.h>

namespace selvane::mfc {

const char* FindString(UINT id);
const selvane_res::DialogTemplate* FindDialog(LPCSTR name);  // MAKEINTRESOURCE or text
const selvane_res::RawResource* FindRaw(selvane_res::RawKind kind, LPCSTR name);
const selvane_res::MenuTemplate* FindMenu(LPCSTR name);  // MAKEINTRESOURCE or text

}  // namespace selvane::mfc
