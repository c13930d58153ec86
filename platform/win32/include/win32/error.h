// The calling thread's last error code.
#pragma once

#include <win32/base.h>

DWORD GetLastError();
void SetLastError(DWORD code);
