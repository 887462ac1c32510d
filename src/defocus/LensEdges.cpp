#include "defocus/LensEdges.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>

#include "defocus/PullPush.h"
#include "support/ParallelFor.h"

using namespace DD::Image;

namespace {

// The background a pixel hides: the farther slice and its edge pixel
// nearest to it; slice -1 when it hides none.
struct Hidden {
  int slice = -1;
  int edge = -1;
  int distanceSquared = INT_MAX;
};

// A surface continues behind what hides it only where it is more than a
// thin feature: at least this many of the 5 x 5 pixels around its edge pixel
// are its own (a straight edge has 15). A light, a wire or the tip of a
// post is no surface to fill a hidden band with.
constexpr int kSurfaceRadius = 2;
constexpr int kSurfacePixels = 13;

// The far edge pixels of surfaces.
std::vector<std::uint8_t> surfaceEdges(const AreaPixels& a, unsigned threads) {
  std::vector<std::uint8_t> surface(a.slice.size(), 0);
  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    for (int x = 0; x < a.width; ++x) {
      if (!isFarEdgePixel(a, x, y)) continue;
      const int i = a.at(x, y);
      int own = 0;
      for (int ny = std::max(0, y - kSurfaceRadius); ny <= std::min(a.height - 1, y + kSurfaceRadius); ++ny)
        for (int nx = std::max(0, x - kSurfaceRadius); nx <= std::min(a.width - 1, x + kSurfaceRadius); ++nx)
          own += a.slice[a.at(nx, ny)] == a.slice[i];
      surface[i] = own >= kSurfacePixels;
    }
  });
  return surface;
}

// The work is cut into tiles of the area, each done with a margin of the
// largest reach around it: a pixel is hidden only within a reach of an edge,
// and the fill needs no visible pixel farther away, so a tile's window holds
// all either needs, and the windows, not the thread count, fix the result.
constexpr int kTile = 128;

// One tile's work: its own pixels [x0, x1) x [y0, y1), the window around
// it that is read, and the slices to do there, ascending.
struct TileTask {
  Extent core, window;
  std::vector<int> slices;
};

// The tiles with marked pixels within `reach` of their own, each with the
// slices of those pixels (sliceOf(i): -1 for a pixel not marked) and its
// window, its own pixels grown by `margin`.
template <class SliceOf>
std::vector<TileTask> tileTasks(const AreaPixels& a, const SliceOf& sliceOf, int reach, int margin, unsigned threads) {
  const int across = (a.width + kTile - 1) / kTile, down = (a.height + kTile - 1) / kTile;
  std::vector<TileTask> tiles(static_cast<std::size_t>(across) * down);
  sorvel::parallelFor(0, across * down, threads, [&](int t) {
    TileTask& task = tiles[t];
    task.core = {(t % across) * kTile, (t / across) * kTile, std::min(a.width, (t % across + 1) * kTile),
                 std::min(a.height, (t / across + 1) * kTile)};
    task.window = grown(task.core, margin, a);
    const Extent marked = grown(task.core, reach, a);
    std::vector<std::uint8_t> seen;
    for (int y = marked.y0; y < marked.y1; ++y)
      for (int x = marked.x0; x < marked.x1; ++x) {
        const int slice = sliceOf(a.at(x, y));
        if (slice < 0) continue;
        if (static_cast<std::size_t>(slice) >= seen.size()) seen.resize(slice + 1, 0);
        seen[slice] = 1;
      }
    for (std::size_t slice = 0; slice < seen.size(); ++slice)
      if (seen[slice]) task.slices.push_back(static_cast<int>(slice));
  });
  std::erase_if(tiles, [](const TileTask& t) { return t.slices.empty(); });
  return tiles;
}

// The nearest slice a pixel of `box` is spread in; INT_MAX when none is.
int nearestSliceIn(const AreaPixels& a, const Extent& box) {
  int nearest = INT_MAX;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x)
      if (a.spread(a.at(x, y))) nearest = std::min(nearest, a.slice[a.at(x, y)]);
  return nearest;
}

// A slice of a tile: the unit work is handed out in, so that a tile of
// many slices does not hold the others up.
struct TileSlice {
  const TileTask* tile;
  int slice;
};

// The tiles' slices, tile after tile, each tile's in ascending order; a
// tile's first is pieces[firstOf[tile]].
struct TileSlices {
  std::vector<TileSlice> pieces;
  std::vector<std::size_t> firstOf;
};

TileSlices tileSlices(const std::vector<TileTask>& tasks) {
  TileSlices all;
  for (const TileTask& t : tasks) {
    all.firstOf.push_back(all.pieces.size());
    for (int slice : t.slices) all.pieces.push_back({&t, slice});
  }
  all.firstOf.push_back(all.pieces.size());
  return all;
}

// Calls work(k, scratch) for each k in [0, count), handed out one at a time
// to `threads` workers, each with a Scratch of its own kept from call to
// call: grids allocated afresh on every thread at once took longer than
// the work.
template <class Scratch, class Work>
void withScratch(int count, unsigned threads, const Work& work) {
  std::atomic<int> next{0};
  const int workers = std::clamp(static_cast<int>(threads), 1, std::max(1, count));
  sorvel::parallelFor(0, workers, static_cast<unsigned>(workers), [&](int) {
    Scratch scratch;
    for (int k = next.fetch_add(1, std::memory_order_relaxed); k < count;
         k = next.fetch_add(1, std::memory_order_relaxed))
      work(k, scratch);
  });
}

// A pixel of a tile's own that hides an edge pixel of one slice.
struct HiderOf {
  int pixel;
  Hidden hidden;
};

// The pixels of the tile's own that hide an edge pixel of the slice, each
// with the nearest one.
void findHiders(const AreaPixels& a, const std::vector<std::uint8_t>& edge, const TileSlice& piece,
                ztNearestEdges& search, std::vector<HiderOf>& hiders) {
  const TileTask& t = *piece.tile;
  const int slice = piece.slice;
  // Only a pixel of a nearer slice hides one.
  if (nearestSliceIn(a, t.core) >= slice) return;
  const int width = t.window.x1 - t.window.x0;
  const std::vector<int>& nearest = search.ofSlice(a, edge, slice, t.window, 1);
  for (int py = t.core.y0; py < t.core.y1; ++py)
    for (int px = t.core.x0; px < t.core.x1; ++px) {
      const int i = a.at(px, py);
      const int n = nearest[(py - t.window.y0) * width + (px - t.window.x0)];
      if (n < 0) continue;
      const int dx = px - n % a.width, dy = py - n / a.width;
      const int distanceSquared = dx * dx + dy * dy;
      // A silhouette pixel hides what it touches whatever its reach: an
      // in-focus rim mixes in some of the far side.
      const bool touching = distanceSquared <= 2 && a.spread(i) && a.slice[i] < slice &&
                            std::fabs(a.blur[n] - a.blur[i]) > kEdgeBlurGap;
      if (touching || hidesEdgePixel(a, i, px, py, n, slice)) hiders.push_back({i, {slice, n, distanceSquared}});
    }
}

std::vector<Hidden> hiddenBackground(const AreaPixels& a, unsigned threads) {
  const std::vector<std::uint8_t> edge = surfaceEdges(a, threads);
  const int margin = static_cast<int>(a.largestReach) + 1;
  const std::vector<TileTask> tasks =
      tileTasks(a, [&](int i) { return edge[i] ? a.slice[i] : -1; }, margin, margin, threads);
  const TileSlices slices = tileSlices(tasks);
  std::vector<std::vector<HiderOf>> found(slices.pieces.size());
  withScratch<ztNearestEdges>(static_cast<int>(found.size()), threads, [&](int k, ztNearestEdges& search) {
    findHiders(a, edge, slices.pieces[k], search, found[k]);
  });
  // A tile's pixels are its own: each keeps the strictly closer edge, the
  // tile's slices taken in ascending order, whichever thread found them.
  std::vector<Hidden> hidden(a.slice.size());
  sorvel::parallelFor(0, static_cast<int>(tasks.size()), threads, [&](int t) {
    for (std::size_t k = slices.firstOf[t]; k < slices.firstOf[t + 1]; ++k)
      for (const HiderOf& h : found[k])
        if (h.hidden.distanceSquared < hidden[h.pixel].distanceSquared) hidden[h.pixel] = h.hidden;
  });
  return hidden;
}

// The made-up pixels, row by row as the table's rows take them, with
// room for their values.
class MadeUpValues {
 public:
  MadeUpValues(const AreaPixels& a, const std::vector<Hidden>& hidden, int planes, unsigned threads)
      : width_(a.width), planes_(planes), rows_(a.height) {
    sorvel::parallelFor(0, a.height, threads, [&](int y) {
      ztMadeUpRow& row = rows_[y];
      for (int x = 0; x < a.width; ++x) {
        const int i = a.at(x, y);
        if (hidden[i].slice < 0) continue;
        row.columns.push_back(x);
        row.fieldsFrom.push_back(hidden[i].edge);
      }
      row.values.resize(row.columns.size() * planes);
    });
  }
  // The values of hidden area pixel i.
  float* of(int i) {
    ztMadeUpRow& row = rows_[i / width_];
    const auto column = std::lower_bound(row.columns.begin(), row.columns.end(), i % width_);
    return row.values.data() + static_cast<std::size_t>(column - row.columns.begin()) * planes_;
  }
  std::vector<ztMadeUpRow> rows() && { return std::move(rows_); }

 private:
  int width_, planes_;
  std::vector<ztMadeUpRow> rows_;
};

// Each hidden pixel takes its edge pixel's values: the far surface extended
// straight across the edge.
void fillFromNearestEdge(const AreaPixels& a, const std::vector<Hidden>& hidden, const std::vector<Channel>& planes,
                         int areaX, MadeUpValues& out, unsigned threads) {
  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    for (int x = 0; x < a.width; ++x) {
      const int i = a.at(x, y);
      if (hidden[i].slice < 0) continue;
      float* v = out.of(i);
      for (std::size_t p = 0; p < planes.size(); ++p) v[p] = a.value(planes[p], hidden[i].edge, areaX);
    }
  });
}

// Values are averaged as v / (1 + v): a small light among the visible pixels
// must not spread over the whole fill as a glow the lens never shows.
float compressed(float v) { return v > 0.0f ? v / (1.0f + v) : v; }
float expanded(float c) { return c > 0.0f ? c / (1.0f - std::min(c, 0.999999f)) : c; }

// What a worker of the fill keeps from one slice of a tile to the next.
struct FillScratch {
  std::vector<std::uint8_t> known;
  std::vector<float> values;
  ztPullPush filled;
};

// The visible pixels of the slice in the tile's window pulled and pushed
// into the tile's own pixels that hide it: a smooth continuation weighted
// by closeness.
void fillTileSlice(const AreaPixels& a, const std::vector<Hidden>& hidden, const std::vector<Channel>& planes,
                   int areaX, const TileSlice& piece, FillScratch& scratch, MadeUpValues& out) {
  const TileTask& t = *piece.tile;
  const int slice = piece.slice;
  const Extent& box = t.window;
  const int width = box.x1 - box.x0, height = box.y1 - box.y0;
  const std::size_t cells = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t>& known = scratch.known;
  std::vector<float>& values = scratch.values;
  known.assign(cells, 0);
  values.resize(cells * planes.size());
  for (int by = 0; by < height; ++by) {
    const Row& row = *a.rows[box.y0 + by];
    const int* slices = &a.slice[a.at(box.x0, box.y0 + by)];
    const std::size_t first = static_cast<std::size_t>(by) * width;
    for (int bx = 0; bx < width; ++bx) known[first + bx] = slices[bx] == slice;
    for (std::size_t p = 0; p < planes.size(); ++p) {
      const float* source = row[planes[p]] + areaX + box.x0;
      float* to = &values[p * cells + first];
      for (int bx = 0; bx < width; ++bx) {
        if (!known[first + bx]) continue;
        // A non-finite pixel is no part of the continuation: averaged
        // in, it would spoil every made-up pixel of the tile.
        if (!std::isfinite(source[bx])) known[first + bx] = 0;
        to[bx] = compressed(source[bx]);
      }
    }
  }
  scratch.filled.build(values, known, width, height, static_cast<int>(planes.size()));
  for (int py = t.core.y0; py < t.core.y1; ++py)
    for (int px = t.core.x0; px < t.core.x1; ++px) {
      const int i = a.at(px, py);
      if (hidden[i].slice != slice) continue;
      float* v = out.of(i);
      scratch.filled.fill(px - box.x0, py - box.y0, v);
      for (std::size_t p = 0; p < planes.size(); ++p) v[p] = expanded(v[p]);
    }
}

void fillByPullPush(const AreaPixels& a, const std::vector<Hidden>& hidden, const std::vector<Channel>& planes,
                    int areaX, MadeUpValues& out, unsigned threads) {
  // A slice of a tile writes only the made-up values of the tile's own
  // pixels that hide it.
  const std::vector<TileTask> tasks =
      tileTasks(a, [&](int i) { return hidden[i].slice; }, 0, static_cast<int>(a.largestReach) + 1, threads);
  const std::vector<TileSlice> pieces = tileSlices(tasks).pieces;
  withScratch<FillScratch>(static_cast<int>(pieces.size()), threads, [&](int k, FillScratch& scratch) {
    fillTileSlice(a, hidden, planes, areaX, pieces[k], scratch, out);
  });
}

// Whether pixel i at (x, y) lies on the near side of a depth edge.
bool onNearSide(const AreaPixels& a, int i, int x, int y) {
  for (const auto& [nx, ny] : {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}})
    if (a.inside(nx, ny) && nearerAcrossEdge(a, i, a.at(nx, ny))) return true;
  return false;
}

// Coverage above this is taken as whole: no split.
constexpr float kWholeCoverage = 0.98f;
// Near and far colours closer than this (squared, summed over planes) tell
// no coverage apart.
constexpr float kIndistinct = 1e-6f;
constexpr int kPurestNearRadius = 2;

bool allFinite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

float squaredDistance(const float* p, const float* q, std::size_t n) {
  float sum = 0.0f;
  for (std::size_t k = 0; k < n; ++k) sum += (p[k] - q[k]) * (p[k] - q[k]);
  return sum;
}

// The mean of the 4-neighbours of (x, y) in `slice` into `out`, which is
// left as it is when there are none.
void beside(const AreaPixels& a, const std::vector<Channel>& planes, int areaX, int x, int y, int slice,
            std::vector<float>& out) {
  int count = 0;
  std::vector<float> sum(planes.size(), 0.0f);
  for (const auto& [nx, ny] : {std::pair{x - 1, y}, std::pair{x + 1, y}, std::pair{x, y - 1}, std::pair{x, y + 1}}) {
    if (!a.inside(nx, ny) || a.slice[a.at(nx, ny)] != slice) continue;
    ++count;
    for (std::size_t p = 0; p < planes.size(); ++p) sum[p] += a.value(planes[p], a.at(nx, ny), areaX);
  }
  if (count == 0) return;
  for (std::size_t p = 0; p < planes.size(); ++p) out[p] = sum[p] / static_cast<float>(count);
}

// Splits the near-side silhouette pixels that hide something: the near part
// into `nearParts`, the far part into the pixel's made-up values.
void splitMixedPixels(const AreaPixels& a, const std::vector<Hidden>& hidden, const std::vector<Channel>& planes,
                      int areaX, MadeUpValues& madeUp, std::vector<ztNearPartRow>& nearParts, unsigned threads) {
  const std::size_t n = planes.size();
  sorvel::parallelFor(0, a.height, threads, [&](int y) {
    std::vector<float> colour(n), candidate(n), purest(n), far(n);
    for (int x = 0; x < a.width; ++x) {
      const int i = a.at(x, y);
      if (hidden[i].slice < 0 || !onNearSide(a, i, x, y)) continue;
      // The far side as the visible pixels beside it show it (the smooth
      // fill where none is), the near side as its purest pixel around.
      float* madeUpFar = madeUp.of(i);
      std::copy(madeUpFar, madeUpFar + n, far.begin());
      beside(a, planes, areaX, x, y, hidden[i].slice, far);
      for (std::size_t p = 0; p < n; ++p) colour[p] = a.value(planes[p], i, areaX);
      if (!allFinite(colour) || !allFinite(far)) continue;
      float farthest = -1.0f;
      for (int ny = std::max(0, y - kPurestNearRadius); ny <= std::min(a.height - 1, y + kPurestNearRadius); ++ny)
        for (int nx = std::max(0, x - kPurestNearRadius); nx <= std::min(a.width - 1, x + kPurestNearRadius); ++nx) {
          const int j = a.at(nx, ny);
          if (a.slice[j] != a.slice[i]) continue;
          for (std::size_t p = 0; p < n; ++p) candidate[p] = a.value(planes[p], j, areaX);
          if (!allFinite(candidate)) continue;
          const float d = squaredDistance(candidate.data(), far.data(), n);
          if (d > farthest) {
            farthest = d;
            purest = candidate;
          }
        }
      if (farthest < kIndistinct) continue;
      float along = 0.0f;
      for (std::size_t p = 0; p < n; ++p) along += (colour[p] - far[p]) * (purest[p] - far[p]);
      const float coverage = std::clamp(along / farthest, 0.0f, 1.0f);
      if (coverage > kWholeCoverage) continue;
      ztNearPartRow& row = nearParts[y];
      row.columns.push_back(x);
      row.coverage.push_back(coverage);
      for (std::size_t p = 0; p < n; ++p) {
        const float rest = colour[p] - (coverage * purest[p] + (1.0f - coverage) * far[p]);
        row.values.push_back(purest[p] + rest);
        madeUpFar[p] = far[p] + rest;
      }
    }
  });
}

}  // namespace

ztLensEdgeRows lensEdgeRows(const AreaPixels& a, const std::vector<Channel>& valuePlanes, int areaX,
                            ztHiddenFill fill, bool split, unsigned threads) {
  const std::vector<Hidden> hidden = hiddenBackground(a, threads);
  MadeUpValues madeUp(a, hidden, static_cast<int>(valuePlanes.size()), threads);
  if (fill == ztHiddenFill::PullPush)
    fillByPullPush(a, hidden, valuePlanes, areaX, madeUp, threads);
  else
    fillFromNearestEdge(a, hidden, valuePlanes, areaX, madeUp, threads);

  ztLensEdgeRows rows;
  rows.nearParts.resize(a.height);
  if (split) splitMixedPixels(a, hidden, valuePlanes, areaX, madeUp, rows.nearParts, threads);
  rows.madeUp = std::move(madeUp).rows();
  return rows;
}
