#include <gtest/gtest.h>

#include <vector>

#include "defocus/RowBlocks.h"

using namespace DD::Image;

namespace {

// Blocks over rows [0, 16) whose computation writes 100 * y + x and counts
// how often a block was computed.
struct CountedBlocks {
  CountedBlocks() { blocks.prepare(Box(0, 0, 4, 16), Chan_Red); }

  float deliver(int y) {
    Row row(0, 4);
    blocks.deliver(y, row, [&](int first, int lines, const ztLineTarget& target) {
      ++computations;
      for (int line = 0; line < lines; ++line)
        for (int x = 0; x < 4; ++x) target(line, Chan_Red)[x] = 100.0f * (first + line) + x;
    });
    return row[Chan_Red][3];
  }

  ztRowBlocks blocks;
  int computations = 0;
};

}  // namespace

TEST(DefocusRowBlocks, ARowAskedForTwiceKeepsItsBlockForTheOthers) {
  static_assert(ztRowBlocks::kLines == 8, "the rows below fill the first block");
  CountedBlocks b;
  EXPECT_EQ(b.deliver(0), 3.0f);
  EXPECT_EQ(b.deliver(0), 3.0f);
  for (int y = 1; y < 8; ++y) EXPECT_EQ(b.deliver(y), 100.0f * y + 3) << "row " << y;
  EXPECT_EQ(b.computations, 1) << "the block is computed once for its eight distinct rows";
  EXPECT_EQ(b.deliver(5), 503.0f) << "once every row is out, a row asked for again computes its block anew";
  EXPECT_EQ(b.computations, 2);
}
