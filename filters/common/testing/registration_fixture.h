// Registration of one filter library through the regsvr tool into a registry
// of its own (SELVANE_REGISTRY_DIR in a fresh temporary folder).
#pragma once

#include <win32/base.h>

#include <initializer_list>
#include <string>

struct LibraryUnderTest {
  const char* file;          // in the build's lib/ folder
  const CLSID* clsid;
  const IID* config;         // the custom interface
  const char* templateName;  // default value of the class key
  const char* filterName;    // the filter mapper's FriendlyName
};

// Checks, with gtest assertions: creation fails before registration,
// `regsvr` writes the class key, InprocServer32 and the mapper entry,
// creation works, IAMovieSetup::Register changes nothing, `regsvr -u` removes
// every key again and creation fails once more.
void CheckRegistrationRoundTrip(const LibraryUnderTest& lib);

// A registry of its own (temporary folder) with the given libraries of the
// build's lib/ folder registered through regsvr; the folder goes on destruction.
class RegisteredLibraries {
 public:
  explicit RegisteredLibraries(std::initializer_list<const char*> files);
  ~RegisteredLibraries();
  RegisteredLibraries(const RegisteredLibraries&) = delete;
  RegisteredLibraries& operator=(const RegisteredLibraries&) = delete;
  bool ok = false;
  std::string output;  // what regsvr said

 private:
  std::string m_dir;
};
