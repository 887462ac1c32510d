// The blocks of output rows the flat defocus computes together: each is
// computed once while its rows are handed out and released after its last.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "defocus/RowBlocks.h"

using namespace DD::Image;

namespace {

constexpr int kLines = ztRowBlocks::kLines;

// Blocks over rows 0 to 19 (two whole blocks and one of four rows); each
// computed value tells its row and how many blocks were computed before.
class RowBlocks : public ::testing::Test {
 protected:
  void SetUp() override { blocks.prepare(Box(0, 0, 3, 20), ChannelSet(Chan_Red), 1); }

  float deliver(int y) {
    Row out(0, 3);
    blocks.deliver(y, out, [&](int first, int lines, const ztLineTarget& target) {
      if (failNext) {
        failNext = false;
        throw std::runtime_error("computation failed");
      }
      ++computed;
      for (int line = 0; line < lines; ++line)
        for (int x = 0; x < 3; ++x) target(line, Chan_Red)[x] = 100.0f * computed + first + line;
    });
    return out[Chan_Red][1];
  }

  ztRowBlocks blocks;
  int computed = 0;
  bool failNext = false;
};

}  // namespace

TEST_F(RowBlocks, ABlockIsKeptUntilItsLastRowIsOutThenReleased) {
  for (int y = 0; y < kLines - 1; ++y) EXPECT_EQ(deliver(y), 100.0f + y);
  EXPECT_EQ(computed, 1);
  EXPECT_EQ(deliver(kLines - 1), 100.0f + kLines - 1);
  EXPECT_EQ(deliver(3), 203.0f) << "after its last row the block is released and computed anew";
  EXPECT_EQ(computed, 2);
}

TEST_F(RowBlocks, TheShortLastBlockIsReleasedAfterItsFourRows) {
  for (int y = 16; y < 20; ++y) EXPECT_EQ(deliver(y), 100.0f + y);
  EXPECT_EQ(deliver(16), 216.0f);
}

TEST_F(RowBlocks, AFailedComputationLeavesTheBlockToBeComputedAgain) {
  failNext = true;
  EXPECT_THROW(deliver(9), std::runtime_error);
  EXPECT_EQ(deliver(9), 109.0f);
  EXPECT_EQ(computed, 1);
}

TEST_F(RowBlocks, ARowAskedForTwiceKeepsItsBlockForTheOthers) {
  EXPECT_EQ(deliver(0), 100.0f);
  EXPECT_EQ(deliver(0), 100.0f);
  for (int y = 1; y < kLines; ++y) EXPECT_EQ(deliver(y), 100.0f + y) << "row " << y;
  EXPECT_EQ(computed, 1) << "the block is computed once for its distinct rows";
  EXPECT_EQ(deliver(5), 205.0f) << "once every row is out, a row asked for again computes its block anew";
}

// Threads sharing the blocks run out of work together: the last blocks are
// shorter, as many of four lines then of two as there are threads.
TEST_F(RowBlocks, TheLastBlocksAreShorterWhenThreadsShareThem) {
  struct Case {
    int rows;
    unsigned threads;
    std::vector<int> lines;
  };
  for (const Case& c : {Case{40, 3, {8, 8, 6, 4, 4, 4, 2, 2, 2}}, Case{5, 3, {1, 2, 2}}, Case{20, 1, {8, 8, 4}}}) {
    blocks.prepare(Box(0, 10, 3, 10 + c.rows), ChannelSet(Chan_Red), c.threads);
    computed = 0;
    std::vector<int> lines;
    for (int b = 0, y = 10; b < blocks.blockCount(); y += blocks.linesOf(b++)) {
      EXPECT_EQ(blocks.firstRow(b), y);
      lines.push_back(blocks.linesOf(b));
      for (int line = 0; line < blocks.linesOf(b); ++line)
        EXPECT_EQ(deliver(y + line), 100.0f * (b + 1) + y + line) << "row " << y + line << " of block " << b;
    }
    EXPECT_EQ(lines, c.lines) << c.rows << " rows on " << c.threads << " threads";
    EXPECT_EQ(computed, blocks.blockCount()) << "each block computed once";
  }
}
