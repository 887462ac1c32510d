#pragma once

#include <cstdint>
#include <vector>

// For every cell of a width x height grid (row-major, `features` non-zero at
// the feature cells), the index y * width + x of the feature cell nearest to
// it in Euclidean distance, exactly, or -1 when the grid has none. `threads`
// share the work; the result does not depend on how many there are.
std::vector<int> nearestFeatures(const std::vector<std::uint8_t>& features, int width, int height, unsigned threads);

// The same search, grid after grid, in the memory of the last one: many
// searches on many threads at once, each allocating afresh, spent more
// time in the allocator than in the search.
class ztNearestFeatures {
 public:
  // The nearest features, valid until the next search.
  const std::vector<int>& find(const std::vector<std::uint8_t>& features, int width, int height, unsigned threads);

 private:
  std::vector<int> rowOf_, nearest_;
};
