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
      {1, 2, {2, 2, 2, 2, 2, 2}},
      {2, 1, {1, 0, 1, 0, 1, 0}},
      {400000, 333667, {1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
      {333333, 400000, {2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2}},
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
  // frames survive; 3000 inputs span 3000 x 333,667 units, which the output
  // covers with ceil(3000 x 333667 / 400000) = 2503 frames.
  std::vector<int> d = Deliveries(400000, 333667, 3000);
  int total = 0, dropped = 0;
  for (int n : d) {
    total += n;
    dropped += n == 0;
    EXPECT_LE(n, 1);
  }
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(total, 2503);
  EXPECT_EQ(total + dropped, 3000);
}

TEST(Cadence, SlowerSourcesFillWholeSeconds) {
  // Rounded durations still give whole seconds at 25 frames per second, and
  // each output frame is the input frame on screen at its time.
  struct {
    DWORD source;
    int inputs, outputs;
  } cases[] = {{666667, 30, 50}, {417083, 24, 26}, {1000000, 10, 25}, {400000, 25, 25}};
  for (auto& c : cases) {
    std::vector<int> d = Deliveries(400000, c.source, c.inputs);
    int total = 0;
    for (int i = 0; i < c.inputs; ++i) {
      // output frames total .. total + d[i] - 1 show input i: their times lie inside it
      for (int k = total; k < total + d[i]; ++k) {
        EXPECT_GE(LONGLONG(k) * 400000, LONGLONG(i) * c.source - 400) << c.source << " input " << i;
        EXPECT_LT(LONGLONG(k) * 400000, LONGLONG(i + 1) * c.source) << c.source << " input " << i;
      }
      total += d[i];
    }
    EXPECT_EQ(total, c.outputs) << c.source;
  }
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
