#include "defocus/RevealBackground.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "defocus/NearestFeature.h"
#include "support/ParallelFor.h"

using namespace DD::Image;

namespace {

// Neighbours whose signed blurs differ by more than this many pixels of
// diameter meet at a depth edge: a continuous surface changes its blur more
// slowly. A hidden pixel needs the same gap to the edge pixel it is filled
// from.
constexpr float kEdgeBlurGap = 2.0f;

// What the fill reads of the table's area, by area column and row.
struct AreaPixels {
  int width = 0, height = 0;
  std::vector<std::unique_ptr<Row>> rows;  // the table's rows, read in place from its cache
  std::vector<int> slice;                  // -1 where the pixel is not spread
  std::vector<float> reach, blur;
  float largestReach = 0.0f;

  int at(int x, int y) const { return y * width + x; }
  bool spread(int i) const { return slice[i] >= 0; }
};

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
  std::vector<float> largest(a.height, 0.0f);
  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    auto row = std::make_unique<Row>(area.x(), area.r());
    row->get(table, area.y() + y, area.x(), area.r(), p.all());
    const float* reach = (*row)[p.reach] + area.x();
    const float* slice = (*row)[p.slice] + area.x();
    const float* blur = (*row)[p.signedBlur] + area.x();
    for (int x = 0; x < a.width; ++x) {
      const int i = a.at(x, y);
      a.reach[i] = reach[x];
      a.slice[i] = reach[x] >= 0.0f ? static_cast<int>(slice[x]) : -1;
      a.blur[i] = blur[x];
      largest[y] = std::max(largest[y], reach[x]);
    }
    a.rows[y] = std::move(row);
  });
  a.largestReach = *std::max_element(largest.begin(), largest.end());
  return a;
}

// Pixels on the far side of a depth edge: spread, beside a spread pixel of a
// nearer slice whose blur differs by more than the gap.
std::vector<std::uint8_t> farEdgePixels(const AreaPixels& a, unsigned threads) {
  std::vector<std::uint8_t> edge(a.slice.size(), 0);
  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    for (int x = 0; x < a.width; ++x) {
      const int i = a.at(x, y);
      if (!a.spread(i)) continue;
      auto hiddenBy = [&](int nx, int ny) {
        if (nx < 0 || nx >= a.width || ny < 0 || ny >= a.height) return false;
        const int j = a.at(nx, ny);
        return a.spread(j) && a.slice[j] < a.slice[i] && std::fabs(a.blur[i] - a.blur[j]) > kEdgeBlurGap;
      };
      edge[i] = hiddenBy(x - 1, y) || hiddenBy(x + 1, y) || hiddenBy(x, y - 1) || hiddenBy(x, y + 1);
    }
  });
  return edge;
}

// Columns [x0, x1), rows [y0, y1) of the area.
struct Extent {
  int x0, y0, x1, y1;
};

// Per slice with edge pixels, the extent they cover.
std::map<int, Extent> edgeExtents(const AreaPixels& a, const std::vector<std::uint8_t>& edge) {
  std::map<int, Extent> extents;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const int i = a.at(x, y);
      if (!edge[i]) continue;
      auto [it, added] = extents.try_emplace(a.slice[i], Extent{x, y, x + 1, y + 1});
      Extent& e = it->second;
      e = {std::min(e.x0, x), std::min(e.y0, y), std::max(e.x1, x + 1), std::max(e.y1, y + 1)};
    }
  return extents;
}

Extent grown(const Extent& e, int by, const AreaPixels& a) {
  return {std::max(0, e.x0 - by), std::max(0, e.y0 - by), std::min(a.width, e.x1 + by),
          std::min(a.height, e.y1 + by)};
}

// A hidden pixel and the pixel whose spread it copies, by area index.
struct Fill {
  int x;
  int source;
};

// The pixel of `slice` that fills p, for its nearest edge pixel n: p mirrored
// about n, or else n's neighbour away from p; -1 when both leave the slice.
// The edge pixel itself is never copied: it often mixes both sides
// (antialiasing), and a slice one pixel thick (an antialiased rim at a depth
// between its sides) is no surface to extend.
int mirrored(const AreaPixels& a, int px, int py, int nx, int ny, int slice) {
  const int vx = px - nx, vy = py - ny;
  const double length = std::sqrt(static_cast<double>(vx * vx + vy * vy));
  const int ux = static_cast<int>(std::lround(vx / length)), uy = static_cast<int>(std::lround(vy / length));
  for (const std::pair<int, int>& m : {std::pair{nx - vx, ny - vy}, std::pair{nx - ux, ny - uy}}) {
    const auto [mx, my] = m;
    if (mx >= 0 && mx < a.width && my >= 0 && my < a.height && a.slice[a.at(mx, my)] == slice) return a.at(mx, my);
  }
  return -1;
}

// Appends, row by row, the fills of `slice`: the pixels of nearer slices
// within their own reach of one of its edge pixels, across a real gap in blur.
void findFills(const AreaPixels& a, const std::vector<std::uint8_t>& edge, int slice, const Extent& box,
               unsigned threads, std::vector<std::vector<Fill>>& fills) {
  const int width = box.x1 - box.x0, height = box.y1 - box.y0;
  std::vector<std::uint8_t> features(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int i = a.at(box.x0 + x, box.y0 + y);
      features[y * width + x] = edge[i] && a.slice[i] == slice;
    }
  const std::vector<int> nearest = nearestFeatures(features, width, height, threads);
  sorvel::parallelFor(0, height, threads, [&](int by) {
    const int py = box.y0 + by;
    for (int bx = 0; bx < width; ++bx) {
      const int px = box.x0 + bx, i = a.at(px, py);
      const int k = nearest[by * width + bx];
      if (k < 0 || !a.spread(i) || a.slice[i] >= slice) continue;
      const int nx = box.x0 + k % width, ny = box.y0 + k / width;
      const int dx = px - nx, dy = py - ny;
      const float distanceSquared = static_cast<float>(dx * dx + dy * dy);
      if (distanceSquared > a.reach[i] * a.reach[i]) continue;
      if (!(std::fabs(a.blur[a.at(nx, ny)] - a.blur[i]) > kEdgeBlurGap)) continue;
      const int source = mirrored(a, px, py, nx, ny, slice);
      if (source >= 0) fills[py].push_back({px, source});
    }
  });
}

}  // namespace

void ztRevealBackground::prepare(ztSpreadTable& table, unsigned threads) {
  clear();
  const ztSpreadPlanes& p = table.planes();
  const Box area = table.requestedBox();
  if (area.empty()) return;
  Interest interest(table, p.all(), false, nullptr, 1.0);
  const AreaPixels a = readArea(table, area, threads);
  const std::vector<std::uint8_t> edge = farEdgePixels(a, threads);
  std::vector<std::vector<Fill>> fills(a.height);
  const int band = static_cast<int>(a.largestReach);
  for (const auto& [slice, extent] : edgeExtents(a, edge))
    findFills(a, edge, slice, grown(extent, band, a), threads, fills);

  area_ = area;
  for (Channel z : p.all()) planes_.push_back(z);
  reach_ = p.reach;
  rows_.resize(a.height);
  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    std::vector<int> fillsInColumn(a.width, 0);
    std::vector<Layer>& layers = rows_[y];
    std::vector<std::vector<int>> sources;
    for (const Fill& fill : fills[y]) {
      const std::size_t layer = static_cast<std::size_t>(fillsInColumn[fill.x]++);
      if (layer == layers.size()) {
        layers.emplace_back();
        sources.emplace_back();
      }
      layers[layer].columns.push_back(area.x() + fill.x);
      sources[layer].push_back(fill.source);
    }
    for (std::size_t l = 0; l < layers.size(); ++l) {
      const std::size_t n = sources[l].size();
      layers[l].values.resize(planes_.size() * n);
      for (std::size_t c = 0; c < planes_.size(); ++c)
        for (std::size_t e = 0; e < n; ++e) {
          const int source = sources[l][e];
          layers[l].values[c * n + e] = (*a.rows[source / a.width])[planes_[c]][area.x() + source % a.width];
        }
    }
  });
}

void ztRevealBackground::clear() {
  area_ = Box();
  planes_.clear();
  reach_ = Chan_Black;
  rows_.clear();
}

std::unique_ptr<Row> ztRevealBackground::emptyLayerRow() const {
  auto row = std::make_unique<Row>(area_.x(), area_.r());
  for (Channel z : planes_) row->writable(z);
  std::fill(row->writable(reach_) + area_.x(), row->writable(reach_) + area_.r(), -1.0f);
  return row;
}

void ztRevealBackground::forEachLayer(int ry, Row& layerRow, const std::function<void(const Row&)>& scatter) const {
  for (const Layer& layer : rows_[ry - area_.y()]) {
    const std::size_t n = layer.columns.size();
    for (std::size_t c = 0; c < planes_.size(); ++c) {
      float* plane = layerRow.writable(planes_[c]);
      for (std::size_t e = 0; e < n; ++e) plane[layer.columns[e]] = layer.values[c * n + e];
    }
    scatter(layerRow);
    float* reach = layerRow.writable(reach_);
    for (int x : layer.columns) reach[x] = -1.0f;
  }
}

long ztRevealBackground::fillCount() const {
  long count = 0;
  for (const std::vector<Layer>& layers : rows_)
    for (const Layer& layer : layers) count += static_cast<long>(layer.columns.size());
  return count;
}
