/*
 * Finds where a farther surface meets a nearer one in a spread table's area. readArea comes first,
 * since the other functions work on the flat arrays it fills; farEdgePixels then marks the far
 * side of each edge, edgeExtents bounds the marks per slice, and ztNearestEdges leads from the
 * pixels of a box to the closest mark of one slice. hidesEdgePixel decides whether a nearer pixel
 * covers such a mark. Pixels are passed around as area indices, y * width + x.
 */
#include "defocus/EdgePixels.h"

#include <algorithm>
#include <cmath>

#include "support/ParallelFor.h"

using namespace DD::Image;

AreaPixels readArea(ztSpreadTable& table, const Box& area, unsigned threads) {
  const ztSpreadPlanes& p = table.planes();
  AreaPixels a;
  a.width = area.w();
  a.height = area.h();
  const std::size_t n = static_cast<std::size_t>(a.width) * a.height;
  a.rows.resize(a.height);
  a.slice.resize(n);
  a.reach.resize(n);
  a.blur.resize(n);
  // One maximum per row, so threads never write the same element; they are combined once all rows
  // are done.
  std::vector<float> largest(a.height, 0.0f);
  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    auto row = std::make_unique<Row>(area.x(), area.r());
    row->get(table, area.y() + y, area.x(), area.r(), p.all());
    // Rows are indexed by absolute column, so the pointers are moved by area.x() to let x count
    // from 0.
    const float* reach = (*row)[p.reach] + area.x();
    const float* slice = (*row)[p.slice] + area.x();
    const float* blur = (*row)[p.signedBlur] + area.x();
    for (int x = 0; x < a.width; ++x) {
      const int i = a.at(x, y);
      a.reach[i] = reach[x];
      // A negative reach marks a pixel that is not spread, whatever its slice value says.
      a.slice[i] = reach[x] >= 0.0f ? static_cast<int>(slice[x]) : -1;
      a.blur[i] = blur[x];
      largest[y] = std::max(largest[y], reach[x]);
    }
    a.rows[y] = std::move(row);
  });
  a.largestReach = *std::max_element(largest.begin(), largest.end());
  return a;
}

bool isFarEdgePixel(const AreaPixels& a, int x, int y) {
  const int i = a.at(x, y);
  if (!a.spread(i)) return false;
  // The bounds test has to come first: in an area 10 wide, (-1, 3) would become index 29, the last
  // pixel of the row above.
  auto hiddenBy = [&](int nx, int ny) { return a.inside(nx, ny) && nearerAcrossEdge(a, a.at(nx, ny), i); };
  return hiddenBy(x - 1, y) || hiddenBy(x + 1, y) || hiddenBy(x, y - 1) || hiddenBy(x, y + 1);
}

std::vector<std::uint8_t> farEdgePixels(const AreaPixels& a, unsigned threads) {
  // Bytes rather than vector<bool>, whose packed bits would have threads writing to shared
  // storage.
  std::vector<std::uint8_t> edge(a.slice.size(), 0);
  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    for (int x = 0; x < a.width; ++x) edge[a.at(x, y)] = isFarEdgePixel(a, x, y);
  });
  return edge;
}

std::map<int, Extent> edgeExtents(const AreaPixels& a, const std::vector<std::uint8_t>& edge) {
  std::map<int, Extent> extents;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const int i = a.at(x, y);
      if (!edge[i]) continue;
      auto [it, added] = extents.try_emplace(a.slice[i], Extent{x, y, x + 1, y + 1});
      Extent& e = it->second;
      // Ends are exclusive, hence the + 1: edge pixels at columns 4 and 7 give x0 = 4 and x1 = 8.
      e = {std::min(e.x0, x), std::min(e.y0, y), std::max(e.x1, x + 1), std::max(e.y1, y + 1)};
    }
  return extents;
}

Extent grown(const Extent& e, int by, const AreaPixels& a) {
  // Clamped to the area, so that a grown extent can still be turned into area indices.
  return {std::max(0, e.x0 - by), std::max(0, e.y0 - by), std::min(a.width, e.x1 + by),
          std::min(a.height, e.y1 + by)};
}

const std::vector<int>& ztNearestEdges::ofSlice(const AreaPixels& a, const std::vector<std::uint8_t>& edge, int slice,
                                                const Extent& box, unsigned threads) {
  const int width = box.x1 - box.x0, height = box.y1 - box.y0;
  features_.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int i = a.at(box.x0 + x, box.y0 + y);
      features_[y * width + x] = edge[i] && a.slice[i] == slice;
    }
  nearest_ = search_.find(features_, width, height, threads);
  // The search answers in box indices. In a box 4 wide starting at (10, 5), k = 6 is column 2 of
  // row 1, so area pixel (12, 6); -1 stays as it is.
  for (int& k : nearest_)
    if (k >= 0) k = a.at(box.x0 + k % width, box.y0 + k / width);
  return nearest_;
}

std::vector<int> nearestEdgeOfSlice(const AreaPixels& a, const std::vector<std::uint8_t>& edge, int slice,
                                    const Extent& box, unsigned threads) {
  ztNearestEdges search;
  // Returned by value, a copy, because the searcher and the vector it refers to end here.
  return search.ofSlice(a, edge, slice, box, threads);
}

bool hidesEdgePixel(const AreaPixels& a, int i, int px, int py, int n, int slice) {
  // A negative n means no edge pixel was found, and must be ruled out before n is split into
  // column and row.
  if (n < 0 || !a.spread(i) || a.slice[i] >= slice) return false;
  const int dx = px - n % a.width, dy = py - n / a.width;
  const float distanceSquared = static_cast<float>(dx * dx + dy * dy);
  // Compared squared, without a root, against the reach of the nearer pixel i, not that of n. The
  // limit counts as within: 3 columns and 4 rows away gives 25, which a reach of 5 still covers.
  if (distanceSquared > a.reach[i] * a.reach[i]) return false;
  return std::fabs(a.blur[n] - a.blur[i]) > kEdgeBlurGap;
}
