/*
 * Hands the mux library, its class and one interface to the shared round-trip check.
 */
#include <dshow/dshow.h>
#include <gtest/gtest.h>

#include "mux_filter.h"
#include "registration_fixture.h"

TEST(MuxLibrary, RegistersCreatesAndUnregisters) {
  CheckRegistrationRoundTrip({"libmux.so", &CLSID_MuxFilter, &IID_IMediaSeeking, "MUX", "MUX"});
}
