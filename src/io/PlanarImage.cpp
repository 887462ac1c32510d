/*
 * Stores an image as separate float planes that share one box, and gives access by row, by pixel
 * or by span. Planes are found by a linear search on the channel, and row() holds the address
 * arithmetic the other readers build on. A plane may have no values, so those readers test for
 * that before calling row().
 */
#include "io/PlanarImage.h"

#include <algorithm>
#include <cstring>

#include "host/Thread.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// Zeroes `count` values in pieces on every thread: the first touch of each
// page costs the system a fault and a cleared page, which on one thread took
// a tenth of a small-kernel frame's whole run.
PlaneValues zeroedValues(std::size_t count) {
  constexpr std::size_t kPiece = 1 << 16;
  PlaneValues values(count);
  // Rounds up so the remainder gets a piece: 100000 values make 2 pieces, the second covering
  // 65536 up to 100000.
  const int pieces = static_cast<int>((count + kPiece - 1) / kPiece);
  parallelFor(0, pieces, Thread::numCPUs, [&](int piece) {
    const std::size_t begin = static_cast<std::size_t>(piece) * kPiece;
    std::fill(values.data() + begin, values.data() + std::min(count, begin + kPiece), 0.0f);
  });
  return values;
}

}  // namespace

PlanarImage::PlanarImage(const Format& format, const Box& box) : format_(format), box_(box) {}

std::size_t PlanarImage::pixelCount() const {
  // An empty box counts as no pixels, whatever its width and height say.
  return box_.empty() ? 0 : static_cast<std::size_t>(box_.w()) * static_cast<std::size_t>(box_.h());
}

ChannelSet PlanarImage::channels() const {
  ChannelSet set;
  for (const ImagePlane& p : planes_) set += p.channel;
  return set;
}

std::size_t PlanarImage::addPlane(Channel z, const std::string& name, SampleType type) {
  planes_.push_back(ImagePlane{z, name, zeroedValues(pixelCount()), type});
  return planes_.size() - 1;
}

std::size_t PlanarImage::addPlaneToFill(Channel z, const std::string& name, SampleType type) {
  planes_.push_back(ImagePlane{z, name, PlaneValues(pixelCount()), type});
  return planes_.size() - 1;
}

void PlanarImage::declarePlane(Channel z, const std::string& name, SampleType type) {
  planes_.push_back(ImagePlane{z, name, {}, type});
}

// When several planes carry the same channel, the first one added is found.
int PlanarImage::planeIndex(Channel z) const {
  for (std::size_t p = 0; p < planes_.size(); ++p)
    if (planes_[p].channel == z) return static_cast<int>(p);
  return -1;
}

float* PlanarImage::row(std::size_t p, int y) {
  // The pointer is shifted back by the box's left edge so that absolute columns index it. For a
  // box at x 10, y 5 and 100 wide, row 7 starts at value 200, and index 10 reaches it. A y below
  // the box would wrap in the unsigned cast.
  return planes_[p].values.data() + static_cast<std::size_t>(y - box_.y()) * box_.w() - box_.x();
}

const float* PlanarImage::row(std::size_t p, int y) const {
  return planes_[p].values.data() + static_cast<std::size_t>(y - box_.y()) * box_.w() - box_.x();
}

const float* PlanarImage::channelRow(Channel z, int y) const {
  const int p = planeIndex(z);
  return p < 0 || planes_[p].values.empty() ? nullptr : row(p, y);
}

float PlanarImage::at(int x, int y, Channel z) const {
  const int p = planeIndex(z);
  // Tested before clamping, as an empty box has no pixel to clamp to.
  if (p < 0 || box_.empty() || planes_[p].values.empty()) return 0.0f;
  return row(p, box_.clampy(y))[box_.clampx(x)];
}

void PlanarImage::copyRow(int y, int x, int r, const ChannelSet& channels, Row& out) const {
  for (Channel z : channels) {
    float* dst = out.writable(z);
    const int p = planeIndex(z);
    if (p < 0 || planes_[p].values.empty()) {
      std::fill(dst + x, dst + r, 0.0f);
      continue;
    }
    // Copies columns x up to but not including r, with no clamping, unlike at().
    std::memcpy(dst + x, row(p, y) + x, sizeof(float) * (r - x));
  }
}

}  // namespace sorvel
