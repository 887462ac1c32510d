#pragma once

#include "defocus/RowBlocks.h"
#include "defocus/SpreadPlan.h"
#include "defocus/SpreadTable.h"

class ztSorvel;

// What every row of the flat defocus shares through one opening of the node:
// how channels share kernels, the table of each source pixel's spread and the
// blocks of output rows computed together.
struct ztFlatDefocusFrame {
  explicit ztFlatDefocusFrame(const ztSorvel& node) : table(node) {}

  // Derives both for the node as it was just opened.
  void prepare(const ztSorvel& node);

  bool prepared = false;
  ztSpreadPlan plan;
  ztSpreadTable table;
  ztRowBlocks blocks;
};
