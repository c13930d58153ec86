// Folder and file choosers and the whole-text-file reader and writer.
#pragma once

#include <win32/base.h>

#include <string>

class CFileUtility {
public:
  virtual ~CFileUtility() = default;

  // The folder browser, opened at the folder text; a chosen folder replaces
  // the text, a cancel leaves it. E_FAIL only without the shell's allocator.
  HRESULT BrowseForFolder(std::string& folder);
  // "Open File": the chosen file replaces the path text; a cancel empties it.
  // The filter is "description|pattern|...||".
  bool PromptOpenFile(std::string& path, const std::string& filter);
  // "Save File": the chosen name gets the extension of the chosen pattern.
  bool PromptSaveFile(std::string& path, const std::string& filter);

  // The whole text, with CR LF pairs read as LF; empty for a file that cannot
  // be opened.
  std::string ReadTextFile(const std::string& path);
  // Creates or truncates the file; LF is written as CR LF. Failures are silent.
  void WriteTextFile(const std::string& path, const std::string& text);
};
