#include "cadence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Deliveries per input frame, as the filter's receive loop makes them.
std::vector<int> Deliveries(DWORD target, DWORD source, int frames) {
  CCadence c;
  c.target = target;
  c.source = source;
  std::vector<int> out;
  for (int i = 0; i < frames; ++i) {
    int n = 0;
    if (!c.Drops()) {
      do {
        ++c.outputCount;
        ++n;
      } while (c.WantsRepeat());
    }
    ++c.inputCount;
    out.push_back(n);
  }
  return out;
}

}  // namespace

TEST(Cadence, DropAndRepeatSequences) {
  struct {
    DWORD target, source;
    std::vector<int> expected;
  } cases[] = {
      {1, 2, {1, 1, 2, 2, 2, 2}},
      {2, 1, {1, 0, 1, 0, 1, 0}},
      {400000, 333667, {1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1}},
      {333333, 400000, {1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2}},
      {400000, 400000, {1, 1, 1, 1, 1, 1}},
      // Durations missing: one delivery each, never a drop or an endless repeat.
      {400000, 0, {1, 1, 1, 1}},
      {0, 400000, {1, 1, 1, 1}},
      {0, 0, {1, 1, 1}},
  };
  for (auto& c : cases) EXPECT_EQ(Deliveries(c.target, c.source, static_cast<int>(c.expected.size())), c.expected)
      << c.target << " / " << c.source;
}

TEST(Cadence, NtscFilmRateToPal) {
  // 30000/1001 frames per second (333,667 units) to 25: about 25 of every 30
  // frames survive; 3000 inputs span 2999 x 333,667 units, which the output
  // covers with floor(2999 x 333667 / 400000) + 1 = 2502 frames.
  std::vector<int> d = Deliveries(400000, 333667, 3000);
  int total = 0, dropped = 0;
  for (int n : d) {
    total += n;
    dropped += n == 0;
    EXPECT_LE(n, 1);
  }
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(total, 2502);
  EXPECT_EQ(total + dropped, 3000);
}

TEST(Cadence, RestartBeginsWithADelivery) {
  CCadence c;
  c.target = 2;
  c.source = 1;
  c.inputCount = 7;
  c.outputCount = 9;
  EXPECT_TRUE(c.Drops());
  c.Restart();
  EXPECT_FALSE(c.Drops());
}
