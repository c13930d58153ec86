// Shell path functions with the native separator '/'. Buffers that receive a
// path hold MAX_PATH characters, as the system's; a result that would not fit
// fails and leaves the buffer as it was.
#pragma once

#include <win32/base.h>

BOOL PathFileExistsA(LPCSTR path);
// Non-zero (FILE_ATTRIBUTE_DIRECTORY) when the path names a folder.
BOOL PathIsDirectoryA(LPCSTR path);
// Joins with exactly one separator; separators leading `more` do not make it
// absolute. "." and ".." components are resolved by text.
BOOL PathAppendA(LPSTR path, LPCSTR more);
// Adds a trailing separator unless there is one (or the path is empty); returns
// the address of the terminating null, or NULL when it would not fit.
LPSTR PathAddBackslashA(LPSTR path);
// "/a/b/c.txt" -> "/a/b", "/a" -> "/", "c.txt" -> ""; TRUE when something was removed.
BOOL PathRemoveFileSpecA(LPSTR path);
// Leaves only the last component: "/a/b/c.txt" -> "c.txt", "/a/b/" -> "b/".
void PathStripPathA(LPSTR path);
LPSTR PathFindFileNameA(LPCSTR path);
// The last '.' of the last component and what follows it, or the terminating
// null when there is none (a '.' followed by a blank starts no extension).
LPSTR PathFindExtensionA(LPCSTR path);
void PathRemoveExtensionA(LPSTR path);
// Fails when the path already has an extension; a null extension is ".exe".
BOOL PathAddExtensionA(LPSTR path, LPCSTR extension);
BOOL PathRenameExtensionA(LPSTR path, LPCSTR extension);
BOOL PathIsRelativeA(LPCSTR path);

// Shortens a path in place to fit `width` pixels as drawn in `dc`: the folder
// part is cut from its end and "..." put before the file name; when even that
// is too wide the file name is cut and ends in "...". Text is measured by the
// function the device-context layer installs with SetPathCompactTextWidth;
// without one the call fails and leaves the path as it is.
typedef int (*PathTextWidthFn)(HDC dc, LPCSTR text, int length);
void SetPathCompactTextWidth(PathTextWidthFn measure);
BOOL PathCompactPathA(HDC dc, LPSTR path, UINT width);

#define PathFileExists PathFileExistsA
#define PathIsDirectory PathIsDirectoryA
#define PathAppend PathAppendA
#define PathAddBackslash PathAddBackslashA
#define PathRemoveFileSpec PathRemoveFileSpecA
#define PathStripPath PathStripPathA
#define PathFindFileName PathFindFileNameA
#define PathFindExtension PathFindExtensionA
#define PathRemoveExtension PathRemoveExtensionA
#define PathAddExtension PathAddExtensionA
#define PathRenameExtension PathRenameExtensionA
#define PathIsRelative PathIsRelativeA
#define PathCompactPath PathCompactPathA
