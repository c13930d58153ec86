// Registration of one filter library through the regsvr tool into a registry
// of its own (SELVANE_REGISTRY_DIR in a fresh temporary folder).
#pragma once

#include <win32/base.h>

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
