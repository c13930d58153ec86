/*
 * Runs the shared registration round trip on libtintwell.so with Tintwell's class and interface
 * identifiers.
 */
#include <filters/guids.h>

#include <gtest/gtest.h>

#include "registration_fixture.h"

TEST(TintwellLibrary, RegistersCreatesAndUnregisters) {
  CheckRegistrationRoundTrip({"libtintwell.so", &CLSID_TintwellFilter, &IID_ITintwellConfig, "Tintwell", "Tintwell"});
}
