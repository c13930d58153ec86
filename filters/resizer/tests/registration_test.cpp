/*
 * Hands the resizer's shared object, class, configuration interface and names to the registration
 * round trip check.
 */
#include <filters/guids.h>

#include <gtest/gtest.h>

#include "registration_fixture.h"

TEST(ResizerLibrary, RegistersCreatesAndUnregisters) {
  CheckRegistrationRoundTrip({"libresizer.so", &CLSID_ResizerFilter, &IID_IResizerConfig, "Resizer", "Resizer"});
}
