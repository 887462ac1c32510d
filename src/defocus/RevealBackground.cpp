/*
 * Works out, for an area of a spread table, extra pixels of farther surfaces hidden behind nearer
 * ones, and replays them as sparse layers over a row. prepare() must come first: it fills rows_
 * either by copying mirrored pixels or from the lens edge rows, which also yield near parts of
 * split pixels. forEachLayer() then writes each layer of a row into a reusable row from
 * emptyLayerRow() and hands it to the caller's scatter, while editRow() changes the source row
 * itself for the split pixels. Stored columns are frame columns, while rows are counted from the
 * top of area_'s list, at area_.y().
 */
#include "defocus/RevealBackground.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "defocus/EdgePixels.h"
#include "defocus/LensEdges.h"
#include "support/ParallelFor.h"

using namespace DD::Image;

namespace {

// A hidden pixel and the pixel whose spread it copies, by area index.
struct Fill {
  // x is a column within the area row, while source indexes the whole area.
  int x;
  int source;
};

// The pixel of `slice` that fills p, for its nearest edge pixel n: p mirrored
// about n, or else n's neighbour away from p; -1 when both leave the slice.
// The edge pixel itself is never copied: it often mixes both sides
// (antialiasing), and a slice one pixel thick (an antialiased rim at a depth
// between its sides) is no surface to extend.
int mirrored(const AreaPixels& a, int px, int py, int nx, int ny, int slice) {
  // The offset from n to p must not be zero, as it is divided by its length. For p (10, 5) and n
  // (7, 4) it is (3, 1): the mirror is (4, 3), and the unit step rounds to (1, 0), making the
  // fallback (6, 4).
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
  // Indexed by cell of the box, but its entries are indices into the area.
  const std::vector<int> nearest = nearestEdgeOfSlice(a, edge, slice, box, threads);
  sorvel::parallelFor(0, height, threads, [&](int by) {
    const int py = box.y0 + by;
    for (int bx = 0; bx < width; ++bx) {
      const int px = box.x0 + bx, i = a.at(px, py);
      const int n = nearest[by * width + bx];
      if (!hidesEdgePixel(a, i, px, py, n, slice)) continue;
      const int source = mirrored(a, px, py, n % a.width, n / a.width, slice);
      // Each task appends only to its own row, so the rows need no lock.
      if (source >= 0) fills[py].push_back({px, source});
    }
  });
}

}  // namespace

void ztRevealBackground::prepare(ztSpreadTable& table, unsigned threads, ztHiddenFill fill, bool splitMixedPixels) {
  // Comes before the empty-area return, so that an earlier area's layers never linger.
  clear();
  const ztSpreadPlanes& p = table.planes();
  const Box area = table.requestedBox();
  if (area.empty()) return;
  Interest interest(table, p.all(), false, nullptr, 1.0);
  const AreaPixels a = readArea(table, area, threads);
  area_ = area;
  for (Channel z : p.all()) planes_.push_back(z);
  reach_ = p.reach;
  rows_.resize(a.height);
  if (fill == ztHiddenFill::Mirror)
    mirror(a, threads);
  else
    drawAsALens(a, p, fill, splitMixedPixels, threads);
}

void ztRevealBackground::mirror(const AreaPixels& a, unsigned threads) {
  const std::vector<std::uint8_t> edge = farEdgePixels(a, threads);
  std::vector<std::vector<Fill>> fills(a.height);
  // Pixels outside a slice's edge extent can still reach its edges, so the search box grows by the
  // largest reach. Dropping the fraction loses nothing, as column and row offsets are whole
  // numbers.
  const int band = static_cast<int>(a.largestReach);
  for (const auto& [slice, extent] : edgeExtents(a, edge))
    findFills(a, edge, slice, grown(extent, band, a), threads, fills);

  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    // A pixel may hide several slices, and a layer holds one value per column, so a column's nth
    // fill goes to the nth layer. If one slice fills columns 5 and 6 and the next 6 and 7, the
    // first layer gets 5, 6, 7 and the second 6. Columns in a layer are therefore not always
    // ascending.
    std::vector<int> fillsInColumn(a.width, 0);
    std::vector<Layer>& layers = rows_[y];
    std::vector<std::vector<int>> sources;
    for (const Fill& fill : fills[y]) {
      const std::size_t layer = static_cast<std::size_t>(fillsInColumn[fill.x]++);
      if (layer == layers.size()) {
        layers.emplace_back();
        sources.emplace_back();
      }
      layers[layer].columns.push_back(area_.x() + fill.x);
      sources[layer].push_back(fill.source);
    }
    for (std::size_t l = 0; l < layers.size(); ++l) {
      // Values lie plane after plane, n to a plane, the layout forEachLayer() reads back.
      const std::size_t n = sources[l].size();
      layers[l].values.resize(planes_.size() * n);
      for (std::size_t c = 0; c < planes_.size(); ++c)
        for (std::size_t e = 0; e < n; ++e) layers[l].values[c * n + e] = a.value(planes_[c], sources[l][e], area_.x());
    }
  });
}

void ztRevealBackground::drawAsALens(const AreaPixels& a, const ztSpreadPlanes& p, ztHiddenFill fill,
                                     bool splitMixedPixels, unsigned threads) {
  std::vector<Channel> valuePlanes;
  for (Channel z : p.values) valuePlanes.push_back(z);
  ztLensEdgeRows lens = lensEdgeRows(a, valuePlanes, area_.x(), fill, splitMixedPixels, threads);
  // The weights that editRow() scales by coverage: both slice weights and the clip weights.
  weights_ = {p.weight0, p.weight1};
  weights_.insert(weights_.end(), p.clipWeight.begin(), p.clipWeight.end());
  valuePlanes_ = valuePlanes;
  nearParts_ = std::move(lens.nearParts);
  // The edge rows count columns from the area's left side; editRow() indexes frame rows.
  for (ztNearPartRow& row : nearParts_)
    for (int& x : row.columns) x += area_.x();

  const std::size_t values = valuePlanes.size();
  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    const ztMadeUpRow& madeUp = lens.madeUp[y];
    const std::size_t n = madeUp.columns.size();
    if (n == 0) return;
    Layer& layer = rows_[y].emplace_back();
    for (int x : madeUp.columns) layer.columns.push_back(area_.x() + x);
    layer.values.resize(planes_.size() * n);
    for (std::size_t c = 0; c < planes_.size(); ++c) {
      // Value planes take the made-up values, the other planes the fields of the pixel named in
      // fieldsFrom. The made-up values lie pixel after pixel and are reordered here: with 3 value
      // planes, plane 1 of pixel 2 is read from 2 * 3 + 1 = 7.
      const auto value = std::find(valuePlanes.begin(), valuePlanes.end(), planes_[c]);
      for (std::size_t e = 0; e < n; ++e)
        layer.values[c * n + e] = value != valuePlanes.end()
                                      ? madeUp.values[e * values + static_cast<std::size_t>(value - valuePlanes.begin())]
                                      : a.value(planes_[c], madeUp.fieldsFrom[e], area_.x());
    }
  });
}

// Valid only for rows of the prepared area and after a lens fill, since a mirror fill leaves
// nearParts_ empty; splitsPixels() tells whether there is anything to edit. The weights are
// multiplied in place, so a row must be edited once: at coverage 0.25 a weight of 0.8 becomes 0.2,
// and a second call would make it 0.05.
void ztRevealBackground::editRow(int ry, Row& row) const {
  const ztNearPartRow& parts = nearParts_[ry - area_.y()];
  const std::size_t n = valuePlanes_.size();
  for (std::size_t e = 0; e < parts.columns.size(); ++e) {
    const int x = parts.columns[e];
    for (Channel w : weights_) row.writable(w)[x] *= parts.coverage[e];
    for (std::size_t p = 0; p < n; ++p) row.writable(valuePlanes_[p])[x] = parts.values[e * n + p];
  }
}

bool ztRevealBackground::splitsPixels() const {
  return std::any_of(nearParts_.begin(), nearParts_.end(), [](const ztNearPartRow& r) { return !r.columns.empty(); });
}

void ztRevealBackground::clear() {
  area_ = Box();
  planes_.clear();
  reach_ = Chan_Black;
  rows_.clear();
  nearParts_.clear();
  valuePlanes_.clear();
  weights_.clear();
}

// A reach of -1 marks a column without a pixel. Needs a prepared, non-empty area, which supplies
// the planes and the reach channel.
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
      // Only the layer's own columns are written, so the work follows the number of fills and not
      // the row's width.
      for (std::size_t e = 0; e < n; ++e) plane[layer.columns[e]] = layer.values[c * n + e];
    }
    scatter(layerRow);
    // Puts the row back to empty for the next layer or row. The other planes keep old values, so
    // the reach alone tells which columns count.
    float* reach = layerRow.writable(reach_);
    for (int x : layer.columns) reach[x] = -1.0f;
  }
}

// A pixel that hides several slices counts once for each of its layers.
long ztRevealBackground::fillCount() const {
  long count = 0;
  for (const std::vector<Layer>& layers : rows_)
    for (const Layer& layer : layers) count += static_cast<long>(layer.columns.size());
  return count;
}
