/*
 * Hands the library's file name, class, interface and names to the shared registration round-trip
 * check.
 */
#include <filters/guids.h>

#include <gtest/gtest.h>

#include "registration_fixture.h"

TEST(CadencerLibrary, RegistersCreatesAndUnregisters) {
  CheckRegistrationRoundTrip(
      {"libcadencer.so", &CLSID_CadencerFilter, &IID_ICadencerConfig, "Cadencer Converter", "Cadencer Converter"});
}
