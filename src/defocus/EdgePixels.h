#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "defocus/NearestFeature.h"
#include "defocus/SpreadTable.h"
#include "host/Box.h"
#include "host/Row.h"

// What the background made up behind depth edges reads of the spread table's
// area, and where its edges are.

// Neighbours whose signed blurs differ by more than this many pixels of
// diameter meet at a depth edge: a continuous surface changes its blur more
// slowly. A hidden pixel needs the same gap to the edge pixel it is filled
// from.
constexpr float kEdgeBlurGap = 2.0f;

// The table's area by area column and row.
struct AreaPixels {
  int width = 0, height = 0;
  std::vector<std::unique_ptr<DD::Image::Row>> rows;  // the table's rows, read in place from its cache
  std::vector<int> slice;                             // -1 where the pixel is not spread
  std::vector<float> reach, blur;
  float largestReach = 0.0f;

  int at(int x, int y) const { return y * width + x; }
  bool spread(int i) const { return slice[i] >= 0; }
  bool inside(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }
  // Plane z of pixel i.
  float value(DD::Image::Channel z, int i, int areaX) const { return (*rows[i / width])[z][areaX + i % width]; }
};

AreaPixels readArea(ztSpreadTable& table, const DD::Image::Box& area, unsigned threads);

// Whether spread pixel j lies in a nearer slice than spread pixel i across a
// real gap in blur.
inline bool nearerAcrossEdge(const AreaPixels& a, int j, int i) {
  return a.spread(j) && a.slice[j] < a.slice[i] && std::fabs(a.blur[i] - a.blur[j]) > kEdgeBlurGap;
}

// Pixels on the far side of a depth edge: spread, beside a spread pixel of a
// nearer slice whose blur differs by more than the gap.
bool isFarEdgePixel(const AreaPixels& a, int x, int y);
std::vector<std::uint8_t> farEdgePixels(const AreaPixels& a, unsigned threads);

// Columns [x0, x1), rows [y0, y1) of the area.
struct Extent {
  int x0, y0, x1, y1;
};

// Per slice with edge pixels, the extent they cover.
std::map<int, Extent> edgeExtents(const AreaPixels& a, const std::vector<std::uint8_t>& edge);
Extent grown(const Extent& e, int by, const AreaPixels& a);

// For every pixel of `box`, row by row within it, the area index of the
// nearest edge pixel of `slice`, or -1.
std::vector<int> nearestEdgeOfSlice(const AreaPixels& a, const std::vector<std::uint8_t>& edge, int slice,
                                    const Extent& box, unsigned threads);

// The same, search after search in the memory of the last one; each result
// valid until the next.
class ztNearestEdges {
 public:
  const std::vector<int>& ofSlice(const AreaPixels& a, const std::vector<std::uint8_t>& edge, int slice,
                                  const Extent& box, unsigned threads);

 private:
  std::vector<std::uint8_t> features_;
  ztNearestFeatures search_;
  std::vector<int> nearest_;
};

// Whether pixel i at (px, py) is hidden from the edge pixel n of a farther
// slice: spread in a nearer slice, within its own reach of n, across a real
// gap in blur.
bool hidesEdgePixel(const AreaPixels& a, int i, int px, int py, int n, int slice);
