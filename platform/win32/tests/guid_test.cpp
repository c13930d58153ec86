/*
 * Checks that a GUID prints as upper-case text in braces and parses back to the same value, also
 * without braces and in lower case.
 */
#include <gtest/gtest.h>
#include <win32/guid.h>

DEFINE_GUID(TEST_GUID, 0x6B6D0800, 0x9ADA, 0x11D0, 0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0);

TEST(Guid, RoundTripsThroughText) {
  std::string text = GuidToString(TEST_GUID);
  EXPECT_EQ(text, "{6B6D0800-9ADA-11D0-A520-00A0D10129C0}");
  GUID back{};
  ASSERT_TRUE(GuidFromString(text, &back));
  EXPECT_EQ(back, TEST_GUID);
  ASSERT_TRUE(GuidFromString("6b6d0800-9ada-11d0-a520-00a0d10129c0", &back));
  EXPECT_EQ(back, TEST_GUID);
}

TEST(Guid, RejectsMalformedText) {
  // The three long entries are one digit short, use a plus for a dash, and end in a non-hex G.
  for (const char* bad : {"", "{}", "{6B6D0800-9ADA-11D0-A520-00A0D10129C}", "{6B6D0800+9ADA-11D0-A520-00A0D10129C0}",
                          "{6B6D0800-9ADA-11D0-A520-00A0D10129CG}"}) {
    GUID g{};
    EXPECT_FALSE(GuidFromString(bad, &g)) << bad;
  }
}
