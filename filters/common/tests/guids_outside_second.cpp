/*
 * Checks that including the filters' header before the outside one gives the same identifiers as
 * the opposite order.
 */
#include <filters/guids.h>
#include <outside/outside.h>

#include <gtest/gtest.h>

const GUID* OutsideFirstWavParser();

TEST(FilterGuids, SharedWithTheOutsideHeaderInEitherOrder) {
  EXPECT_EQ(*OutsideFirstWavParser(), CLSID_WavParser);
  EXPECT_EQ(IID_IWavParserFormat, (GUID{0x54F53D2E, 0xE44D, 0x433F, {0x92, 0xA3, 0xB2, 0x63, 0x78, 0x12, 0x96, 0x0F}}));
}
