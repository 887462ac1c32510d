/*
 * Draws the hero kernel as a picture, one output row per call, either once at its own size or
 * repeated over a grid of cells. Both functions first erase the channels asked for and then write
 * only the pixels a kernel covers, so whatever they skip stays black. In the grid, each cell's
 * size and centre fix its clipping disc and the hero samples it shows.
 */
#include "kernels/FilterShape.h"

#include <algorithm>

using namespace DD::Image;

void filterShapeRow(const ztChannelFloatBuffer& hero, const ChannelSet& processChannels, int y, int x, int r,
                    const ChannelSet& channels, Row& out) {
  out.erase(channels);
  if (y < 0 || y >= hero.height) return;
  const int first = std::max(x, 0), end = std::min(r, hero.width);
  if (first >= end) return;
  for (Channel z : channels) {
    if (!processChannels.contains(z)) continue;
    const float* kernelRow = hero.plane(z) + static_cast<std::size_t>(y) * hero.width;
    std::copy(kernelRow + first, kernelRow + end, out.writable(z) + first);
  }
}

namespace {

constexpr int kGridColumns = 5, kGridRows = 3;

// One cell's kernel: its centre and half its width in output pixels.
struct GridCell {
  int x, y;
  int half;
};

// For 1920 x 1080 the cells are 384 x 360, so across is 324 and half is 161: kernels 323 pixels
// wide, the first centred at (192, 180).
GridCell gridCell(const Format& format, int column, int row) {
  const int width = format.r() - format.x(), height = format.t() - format.y();
  const int across = std::min(width / kGridColumns, height / kGridRows) * 9 / 10;
  return {(2 * column + 1) * width / (2 * kGridColumns), (2 * row + 1) * height / (2 * kGridRows),
          std::max(0, (across - 1) / 2)};
}

// The hero's row or column nearest to kernel position i of a kernel `half`
// either side of its centre.
int heroIndex(int i, int half, int heroSize) {
  const int size = 2 * half + 1;
  // Takes the sample under the position's centre: with half 161 and a hero of 100, positions 0,
  // 161 and 322 read 0, 50 and 99. The product is 64-bit so that it cannot overflow.
  return std::min(heroSize - 1, static_cast<int>((static_cast<long long>(2 * i + 1) * heroSize) / (2 * size)));
}

}  // namespace

void filterShapeGridRow(const ztChannelFloatBuffer& hero, const ztFieldBokeh& field, const Format& format,
                        const ChannelSet& processChannels, int y, int x, int r, const ChannelSet& channels, Row& out) {
  out.erase(channels);
  if (hero.width < 1 || hero.height < 1) return;
  for (int row = 0; row < kGridRows; ++row)
    for (int column = 0; column < kGridColumns; ++column) {
      const GridCell cell = gridCell(format, column, row);
      const int dy = y - cell.y;
      if (std::abs(dy) > cell.half) continue;
      const int first = std::max(x, cell.x - cell.half), end = std::min(r, cell.x + cell.half + 1);
      if (first >= end) continue;
      // The drawn width stands for the blur diameter. At one pixel wide fieldClip returns no clip,
      // so the kernel is drawn whole.
      const ztFieldClip clip =
          fieldClip(field, format, cell.x, cell.y, static_cast<float>(2 * cell.half + 1), false);
      // The defocus lays kernel row half - dy on the row dy above the centre.
      const int heroRow = heroIndex(cell.half - dy, cell.half, hero.height);
      for (Channel z : channels) {
        if (!processChannels.contains(z)) continue;
        const float* kernelRow = hero.plane(z) + static_cast<std::size_t>(heroRow) * hero.width;
        float* o = out.writable(z);
        for (int px = first; px < end; ++px) {
          const int dx = px - cell.x;
          if (clip.clips() && !insideClip(clip, dx, dy)) continue;
          o[px] = kernelRow[heroIndex(dx + cell.half, cell.half, hero.width)];
        }
      }
    }
}
