// Folder and file choosers and the whole-text-file reader and writer.
#pragma once

#include <win32/base.h>

#include <string>

class CFileUtility {
public:
  virtual ~CFileUtility() = default;

  // The whole text, with CR LF pairs read as LF; empty for a file that cannot
  // be opened.
  std::string ReadTextFile(const std::string& path);
  // Creates or truncates the file; LF is written as CR LF. Failures are silent.
  void WriteTextFile(const std::string& path, const std::string& text);
};
