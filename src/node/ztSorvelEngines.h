#pragma once

#include <atomic>

#include "deep/DeepDefocusFrame.h"
#include "defocus/FlatDefocusFrame.h"
#include "defocus/KeptScratch.h"

// What the rows of the flat and deep defocus share through one opening of
// the node, and the working room they keep from block to block, freed when
// the node closes.
struct ztSorvelEngines {
  ztFlatDefocusFrame flat;
  ztDeepDefocusFrame deep;
  ztScratchPool scratch;
  // Rows run by many threads at once count themselves here.
  std::atomic<long> deepRowsPrepared{0}, deepRowsStray{0}, deepRowsPlain{0};
};
