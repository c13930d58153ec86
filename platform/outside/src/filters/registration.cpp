// The outside filters are built-in classes: CoCreateInstance finds them
// without any registration in the registry.
#include "filters.h"

#include <com/com.h>

namespace {

struct Registration {
  Registration() {
    CoRegisterPlatformClass(CLSID_WavParser, "Wav Parser", outside::CreateWavParser);
    CoRegisterPlatformClass(CLSID_WavDest, "WavDest", outside::CreateWavDest);
    CoRegisterPlatformClass(CLSID_InfiniteTee, "Infinite Pin Tee", outside::CreateInfiniteTee);
  }
} g_registration;

}  // namespace
