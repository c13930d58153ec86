// The byte buffers grow instead of writing past their block.
#include <gtest/gtest.h>

#include <vector>

#include "global_buffer.h"

TEST(GlobalBuffer, AppendGrowsAndCountsNinePieces) {
  CGlobalBuffer batch;
  EXPECT_FALSE(batch.Append(reinterpret_cast<const BYTE*>("x"), 1)) << "no block yet";
  // Deliberately small: the pieces are 7, 14, 21 bytes and so on, so the second one already needs
  // 21 bytes and forces the block to grow. All twelve come to 546.
  ASSERT_TRUE(batch.Allocate(16));
  std::vector<BYTE> expected;
  for (int piece = 1; piece <= 12; ++piece) {
    std::vector<BYTE> bytes(static_cast<size_t>(piece * 7), static_cast<BYTE>(piece));
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    // Only the ninth piece reports a full batch; the tenth and later ones are still taken and
    // return true again.
    EXPECT_EQ(batch.Append(bytes.data(), static_cast<DWORD>(bytes.size())), piece != 9) << piece;
    EXPECT_FALSE(batch.Failed());
  }
  EXPECT_TRUE(batch.Append(nullptr, 0));  // an empty piece adds nothing and counts for nothing
  ASSERT_EQ(batch.GetUsed(), expected.size());
  // One byte short, to show that a refused copy leaves the contents in place for another try.
  std::vector<BYTE> small(expected.size() - 1);
  EXPECT_FALSE(batch.CopyOut(small.data(), static_cast<DWORD>(small.size()))) << "does not fit";
  EXPECT_EQ(batch.GetUsed(), expected.size());
  std::vector<BYTE> out(expected.size());
  EXPECT_TRUE(batch.CopyOut(out.data(), static_cast<DWORD>(out.size())));
  EXPECT_EQ(out, expected);
  EXPECT_FALSE(batch.HasBlock()) << "copying out releases the block";
  EXPECT_TRUE(batch.IsEmpty());
}

TEST(GlobalBuffer, ReusableKeepsItsBlockAndTakesOverAnother) {
  CReusableGlobalBuffer held, spare;
  // Both blocks start at 4 bytes, so the append and the takeover of 100 bytes each have to grow
  // one.
  ASSERT_TRUE(held.Allocate(4));
  ASSERT_TRUE(spare.Allocate(4));
  std::vector<BYTE> data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
  spare.Append(data.data(), 100);
  ASSERT_TRUE(held.CopyFrom(spare));
  EXPECT_TRUE(spare.IsEmpty());
  EXPECT_TRUE(spare.HasBlock());
  ASSERT_EQ(held.GetUsed(), 100u);
  const BYTE* p = held.Lock();
  EXPECT_EQ(std::vector<BYTE>(p, p + 100), data);
  held.Unlock();
  held.Release();
  EXPECT_TRUE(held.IsEmpty());
  EXPECT_TRUE(held.HasBlock());
}
