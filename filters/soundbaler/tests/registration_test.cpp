/*
 * Runs the shared registration round trip for Soundbaler's library and ids.
 */
#include <filters/guids.h>

#include <gtest/gtest.h>

#include "registration_fixture.h"

TEST(SoundbalerLibrary, RegistersCreatesAndUnregisters) {
  CheckRegistrationRoundTrip({"libsoundbaler.so", &CLSID_SoundbalerFilter, &IID_ISoundbalerConfig, "Wav Parser", "Tintwell"});
}
