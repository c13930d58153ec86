/*
 * Hands the library's file name, class and interface to the shared registration check.
 */
#include <filters/guids.h>

#include <gtest/gtest.h>

#include "registration_fixture.h"

TEST(StillpressLibrary, RegistersCreatesAndUnregisters) {
  CheckRegistrationRoundTrip({"libstillpress.so", &CLSID_StillpressFilter, &IID_IStillpressConfig, "Wav Parser", "Tintwell"});
}
