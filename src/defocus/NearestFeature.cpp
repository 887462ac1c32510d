/*
 * Finds the nearest feature cell in two passes, which splits the plane search into one-dimensional
 * ones. The first pass stores in rowOf_ the nearest feature row within each column; the second
 * combines those columns along each row into nearest_. The second reads whole rows of the first's
 * result, so it can start only when every column is done.
 */
#include "defocus/NearestFeature.h"

#include <algorithm>
#include <limits>

#include "support/ParallelFor.h"

namespace {

constexpr int kNone = -1;
// Columns a task of the first pass takes: enough to read whole cache lines.
constexpr int kColumnsPerTask = 16;

// Row of the nearest feature in the same column, for columns [x0, x1).
void nearestInColumns(const std::uint8_t* features, int width, int height, int x0, int x1, int* rowOf) {
  for (int y = 0; y < height; ++y)
    for (int x = x0; x < x1; ++x) {
      const int i = y * width + x;
      rowOf[i] = features[i] ? y : (y > 0 ? rowOf[i - width] : kNone);
    }
  // The downward sweep saw only features at or above each cell; this upward one brings in those
  // below. On equal distance the upper row stays.
  std::vector<int> below(x1 - x0, kNone);
  for (int y = height - 1; y >= 0; --y)
    for (int x = x0; x < x1; ++x) {
      const int i = y * width + x;
      int& next = below[x - x0];
      if (features[i]) next = y;
      int& best = rowOf[i];
      if (next != kNone && (best == kNone || next - y < y - best)) best = next;
    }
}

// Along row y, each column's nearest of the column-wise nearest features:
// the lower envelope of the parabolas (x - c)^2 + (y - rowOf[c])^2.
void nearestInRow(const int* rowOf, int width, int y, std::vector<int>& sites, std::vector<double>& starts,
                  int* nearest) {
  // A parabola's height at x = 0. The x * x term is the same for every column, so comparisons can
  // leave it out.
  auto height = [&](int c) {
    const double dy = y - rowOf[c];
    return dy * dy + static_cast<double>(c) * c;
  };
  sites.clear();
  starts.clear();
  for (int c = 0; c < width; ++c) {
    if (rowOf[c] == kNone) continue;
    double start = -std::numeric_limits<double>::infinity();
    // Each site wins from its start up to the next site's start. A last site whose start is not
    // left of the new crossing wins nowhere and is dropped; the first, starting at minus infinity,
    // always stays. With features 0 rows away in column 0 and 2 rows away in column 4, the
    // crossing is (4 + 16 - 0) / 8 = 2.5, so column 2 takes the former and column 3 the latter.
    while (!sites.empty()) {
      const int last = sites.back();
      start = (height(c) - height(last)) / (2.0 * (c - last));
      if (start > starts.back()) break;
      sites.pop_back();
      starts.pop_back();
      start = -std::numeric_limits<double>::infinity();
    }
    sites.push_back(c);
    starts.push_back(start);
  }
  std::size_t k = 0;
  for (int x = 0; x < width; ++x) {
    if (sites.empty()) {
      nearest[x] = kNone;
      continue;
    }
    while (k + 1 < sites.size() && starts[k + 1] <= x) ++k;
    nearest[x] = rowOf[sites[k]] * width + sites[k];
  }
}

}  // namespace

const std::vector<int>& ztNearestFeatures::find(const std::vector<std::uint8_t>& features, int width, int height,
                                                unsigned threads) {
  rowOf_.resize(static_cast<std::size_t>(width) * height);
  const int tasks = (width + kColumnsPerTask - 1) / kColumnsPerTask;
  sorvel::parallelFor(0, tasks, threads, [&](int t) {
    nearestInColumns(features.data(), width, height, t * kColumnsPerTask, std::min(width, (t + 1) * kColumnsPerTask),
                     rowOf_.data());
  });
  nearest_.resize(rowOf_.size());
  sorvel::parallelFor(0, height, threads, [&](int y) {
    std::vector<int> sites;
    std::vector<double> starts;
    nearestInRow(rowOf_.data() + static_cast<std::size_t>(y) * width, width, y, sites, starts,
                 nearest_.data() + static_cast<std::size_t>(y) * width);
  });
  return nearest_;
}

std::vector<int> nearestFeatures(const std::vector<std::uint8_t>& features, int width, int height, unsigned threads) {
  ztNearestFeatures search;
  return search.find(features, width, height, threads);
}
