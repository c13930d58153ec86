/*
 * Runs the shared registration round trip for the Sonovert library with its class and interface
 * ids.
 */
#include <filters/guids.h>

#include <gtest/gtest.h>

#include "registration_fixture.h"

TEST(SonovertLibrary, RegistersCreatesAndUnregisters) {
  CheckRegistrationRoundTrip({"libsonovert.so", &CLSID_SonovertFilter, &IID_ISonovertConfig,
                              "Audio Compression Manager", "Audio Compression Manager"});
}
