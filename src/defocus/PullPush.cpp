#include "defocus/PullPush.h"

#include <algorithm>

// One level of the pyramid: per cell a weight in [0, 1] and, per plane, the
// average of what it covers.
struct ztPullPush::Level {
  int width = 0, height = 0, planes = 0;
  std::vector<float> weight, values;

  // Zeroed, at that size, in the memory it already has where it suffices.
  void reset(int w, int h, int p) {
    width = w;
    height = h;
    planes = p;
    weight.assign(static_cast<std::size_t>(w) * h, 0.0f);
    values.assign(static_cast<std::size_t>(w) * h * p, 0.0f);
  }
  std::size_t cells() const { return weight.size(); }
  float& value(int plane, int cell) { return values[plane * cells() + cell]; }
  float value(int plane, int cell) const { return values[plane * cells() + cell]; }

  // Plane p sampled bilinearly at the centre of cell (x, y) of the level
  // below, twice as fine.
  float below(int p, int x, int y) const {
    const float cy = std::clamp((y + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(height - 1));
    const float cx = std::clamp((x + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(width - 1));
    const int y0 = static_cast<int>(cy), y1 = std::min(y0 + 1, height - 1);
    const int x0 = static_cast<int>(cx), x1 = std::min(x0 + 1, width - 1);
    const float tx = cx - x0, ty = cy - y0;
    const float top = value(p, y0 * width + x0) * (1.0f - tx) + value(p, y0 * width + x1) * tx;
    const float bottom = value(p, y1 * width + x0) * (1.0f - tx) + value(p, y1 * width + x1) * tx;
    return top * (1.0f - ty) + bottom * ty;
  }
};

// The level above `fine`: each cell the weighted mean of its up to four
// cells, its weight their sum, at most 1.
void ztPullPush::pull(const Level& fine, Level& coarse) {
  coarse.reset((fine.width + 1) / 2, (fine.height + 1) / 2, fine.planes);
  for (int y = 0; y < coarse.height; ++y)
    for (int x = 0; x < coarse.width; ++x) {
      const int cell = y * coarse.width + x;
      float sum = 0.0f;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int fx = 2 * x + dx, fy = 2 * y + dy;
          if (fx >= fine.width || fy >= fine.height) continue;
          const int f = fy * fine.width + fx;
          const float w = fine.weight[f];
          if (w == 0.0f) continue;
          sum += w;
          for (int p = 0; p < fine.planes; ++p) coarse.value(p, cell) += w * fine.value(p, f);
        }
      if (sum == 0.0f) continue;
      for (int p = 0; p < coarse.planes; ++p) coarse.value(p, cell) /= sum;
      coarse.weight[cell] = std::min(1.0f, sum);
    }
}

// Blends each cell of `fine` short of full weight with `coarse`.
void ztPullPush::pushed(Level& fine, const Level& coarse) {
  for (int y = 0; y < fine.height; ++y)
    for (int x = 0; x < fine.width; ++x) {
      const int cell = y * fine.width + x;
      const float w = fine.weight[cell];
      if (w >= 1.0f) continue;
      for (int p = 0; p < fine.planes; ++p) fine.value(p, cell) = w * fine.value(p, cell) + (1.0f - w) * coarse.below(p, x, y);
      fine.weight[cell] = 1.0f;
    }
}

ztPullPush::ztPullPush() = default;
ztPullPush::~ztPullPush() = default;

void ztPullPush::build(const std::vector<float>& values, const std::vector<std::uint8_t>& known, int width,
                       int height, int planes) {
  if (levels_.empty()) levels_.emplace_back();
  Level& base = levels_.front();
  base.reset(std::max(1, width), std::max(1, height), planes);
  for (std::size_t cell = 0; cell < known.size() && cell < base.cells(); ++cell) {
    if (!known[cell]) continue;
    base.weight[cell] = 1.0f;
    for (int p = 0; p < planes; ++p) base.value(p, static_cast<int>(cell)) = values[p * base.cells() + cell];
  }
  levelCount_ = 1;
  while (levels_[levelCount_ - 1].width > 1 || levels_[levelCount_ - 1].height > 1) {
    if (levels_.size() == levelCount_) levels_.emplace_back();
    pull(levels_[levelCount_ - 1], levels_[levelCount_]);
    ++levelCount_;
  }
  // Every level but the finest is filled whole; the finest only where asked.
  for (std::size_t l = levelCount_ - 1; l > 1; --l) pushed(levels_[l - 1], levels_[l]);
}

void ztPullPush::fill(int x, int y, float* out) const {
  const Level& base = levels_.front();
  const int cell = y * base.width + x;
  const float w = base.weight[cell];
  for (int p = 0; p < base.planes; ++p)
    out[p] = levelCount_ == 1 || w >= 1.0f ? base.value(p, cell) : levels_[1].below(p, x, y);
}
