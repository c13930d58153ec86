// The choosers of CFileUtility, on the framework's pickers.
#include "file_utility.h"

#include <mfc/shell.h>
#include <win32/text.h>

#include <algorithm>
#include <vector>

namespace {

// Large enough for any path the pickers hand back.
constexpr size_t kPathBuffer = 32768;

// The browser can take a start folder only once its window exists, hence the wait for
// BFFM_INITIALIZED. FALSE in the message says that data is an item list, not a path string.
int CALLBACK BrowseFolderCallback(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED && data) SendMessage(hwnd, BFFM_SETSELECTION, FALSE, data);
  return 0;
}

// "|" separated filter to the pickers' NUL separated pairs; empty for none.
std::string PickerFilter(const std::string& filter) {
  // "Text|*.txt||" becomes two strings and an empty one, and that empty string ends the list for
  // the picker.
  std::string out = filter;
  for (char& c : out)
    if (c == '|') c = '\0';
  return out;
}

// The buffer is one longer than the initial text at least, so a terminating NUL always remains
// after the copy.
std::vector<char> PathBuffer(const std::string& initial) {
  std::vector<char> buffer(std::max(kPathBuffer, initial.size() + 1), '\0');
  initial.copy(buffer.data(), initial.size());
  return buffer;
}

// The extension of the last component, with its point; empty when there is none.
size_t ExtensionStart(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A point before the last slash belongs to a folder name: "/a.b/c" has no extension and gives 6,
  // its length.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path.size();
  return dot;
}

// The extension of the pattern of the entry-th description and pattern pair
// (from 1): "*.rg" gives ".rg", "*.*" gives ".*".
std::string ChosenPatternExtension(const std::string& filter, DWORD entry) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (begin <= filter.size()) {
    size_t end = filter.find('|', begin);
    if (end == std::string::npos) end = filter.size();
    parts.push_back(filter.substr(begin, end - begin));
    begin = end + 1;
  }
  // Patterns sit at the odd places: entry 1 is part 1, entry 2 is part 3. Entry 0 would wrap
  // around here, so the next line rejects it before the index is used.
  const size_t index = static_cast<size_t>(entry) * 2 - 1;
  if (entry == 0 || index >= parts.size()) return std::string();
  const std::string& pattern = parts[index];
  return pattern.substr(ExtensionStart(pattern));
}

}  // namespace

HRESULT CFileUtility::BrowseForFolder(std::string& folder) {
  CComPtr<IMalloc> shellMalloc;
  if (FAILED(SHGetMalloc(&shellMalloc)) || !shellMalloc) return E_FAIL;

  LPITEMIDLIST initial = nullptr;
  CComPtr<IShellFolder> desktop;
  if (SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop) {
    std::u16string wide = Utf8ToWide(folder);
    ULONG eaten = 0;
    // The item list stays null when the text names no folder; the callback then sends nothing and
    // the browser opens at its default place.
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, wide.data(), &eaten, &initial, nullptr))) initial = nullptr;
  }

  char displayName[MAX_PATH] = {};
  BROWSEINFO info = {};
  info.hwndOwner = GetActiveWindow();
  info.pszDisplayName = displayName;
  info.lpszTitle = "Please select a folder";
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = BrowseFolderCallback;
  info.lParam = reinterpret_cast<LPARAM>(initial);
  LPITEMIDLIST chosen = SHBrowseForFolder(&info);
  if (chosen) {
    std::vector<char> path(kPathBuffer, '\0');
    if (SHGetPathFromIDList(chosen, path.data()) && path[0]) folder = path.data();
  }
  // Both item lists come from the shell's allocator and must go back to it. The initial one is
  // freed only now because the callback reads it while the browser is open.
  if (chosen) shellMalloc->Free(chosen);
  if (initial) shellMalloc->Free(initial);
  return S_OK;
}

bool CFileUtility::PromptOpenFile(std::string& path, const std::string& filter) {
  const std::string filterText = PickerFilter(filter);
  std::vector<char> file = PathBuffer(path);
  OPENFILENAME ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = GetActiveWindow();
  // The structure only points into filterText and file, so both must live until the picker
  // returns.
  ofn.lpstrFilter = filter.empty() ? nullptr : filterText.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = "Open File";
  ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetOpenFileName(&ofn)) {
    path.clear();
    return false;
  }
  path = file.data();
  return true;
}

bool CFileUtility::PromptSaveFile(std::string& path, const std::string& filter) {
  const std::string filterText = PickerFilter(filter);
  std::vector<char> file = PathBuffer(path);
  OPENFILENAME ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = GetActiveWindow();
  ofn.lpstrFilter = filter.empty() ? nullptr : filterText.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = "Save File";
  ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  if (!GetSaveFileName(&ofn)) {
    path.clear();
    return false;
  }
  path = file.data();
  // This relies on the picker leaving the number of the chosen filter entry, counted from 1, in
  // nFilterIndex.
  const std::string wanted = ChosenPatternExtension(filter, ofn.nFilterIndex);
  const size_t dot = ExtensionStart(path);
  if (wanted.empty() || wanted == ".*") {
    // no pattern for the chosen entry, or one for every file: the name stays as chosen
  } else if (dot == path.size()) {
    path += wanted;
  } else if (path.compare(dot, std::string::npos, wanted) != 0) {
    // The comparison is exact, including case. With "*.bmp" chosen, "shot.jpg" and "shot.BMP" both
    // become "shot.bmp".
    path.replace(dot, std::string::npos, wanted);
  }
  return true;
}
