// Modules: the running program and the shared objects loaded into it. An
// HMODULE is the loader's handle of the object; NULL names the program.
#pragma once

#include <win32/base.h>

// void (*)() so that casting to the real type draws no warning
typedef void (*FARPROC)();

HMODULE LoadLibraryA(LPCSTR path);
#define LoadLibrary LoadLibraryA
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// NULL gives the program; otherwise an object already loaded, by file name or path.
HMODULE GetModuleHandleA(LPCSTR name);
#define GetModuleHandle GetModuleHandleA
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
// With ..._FROM_ADDRESS, `name` is an address inside the module wanted: this is
// how a library finds its own handle.
BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);
#define GetModuleHandleEx GetModuleHandleExA

// The full path of the program (NULL) or of a loaded object. Returns the
// characters copied without the null; when the buffer is too short the path is
// cut, terminated, `size` is returned and the error is ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
#define GetModuleFileName GetModuleFileNameA
