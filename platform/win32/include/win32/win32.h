// Everything of the Win32 stand-in, for code that wants it all at once.
#pragma once

#include <win32/base.h>
#include <win32/error.h>
#include <win32/files.h>
#include <win32/guid.h>
#include <win32/memory.h>
#include <win32/module.h>
#include <win32/registry.h>
#include <win32/shell_path.h>
#include <win32/text.h>
#include <win32/threads.h>
