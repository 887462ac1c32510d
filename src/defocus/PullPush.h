#pragma once

#include <cstdint>
#include <vector>

// Smooth fill of the unknown cells of a width x height grid (row-major) of
// `planes` planes from the known ones: each coarser level averages the known
// cells under it, and an unknown cell takes the level above it, sampled
// bilinearly, so it gets the known values near it, weighted by closeness.
// The levels are built once; the finest is filled only at the cells asked
// for. A grid without any known cell fills with 0.
// One object fills grid after grid, reusing its levels' memory.
class ztPullPush {
 public:
  ztPullPush();
  ~ztPullPush();
  // values[plane * width * height + cell]; `known` non-zero at the known cells.
  void build(const std::vector<float>& values, const std::vector<std::uint8_t>& known, int width, int height,
             int planes);
  ztPullPush(const ztPullPush&) = delete;
  ztPullPush& operator=(const ztPullPush&) = delete;

  // The value of each plane at (x, y): its own when known.
  void fill(int x, int y, float* out) const;

 private:
  struct Level;
  static void pull(const Level& fine, Level& coarse);
  static void pushed(Level& fine, const Level& coarse);
  std::vector<Level> levels_;
  std::size_t levelCount_ = 0;
};
