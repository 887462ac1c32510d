/*
 * Stores a box of deep pixels as one flat float array plus running sample offsets. Pixels are
 * appended in row order, then finish() pads the missing ones and sorts each pixel nearest first.
 * getOrderedSample relies on that order, since it counts its index from the far end.
 */
#include "host/DeepPlane.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace DD::Image {

ChannelMap::ChannelMap(const ChannelSet& channels) : channels_(channels) {
  slot_.fill(-1);
  // Iteration ascends, so a set of red, alpha and deep front gets slots 0, 1 and 2.
  for (Channel z : channels_) slot_[z] = static_cast<std::int16_t>(size_++);
}

DeepPlane::DeepPlane(const Box& box, const ChannelSet& channels) : box_(box), map_(channels) {
  offsets_.reserve(static_cast<std::size_t>(std::max(0, box.w())) * std::max(0, box.h()) + 1);
}

void DeepPlane::addPixel(const DeepOutPixel& samples) {
  addPixel(samples.data(), map_.size() ? samples.size() / map_.size() : 0);
}

void DeepPlane::addPixel(const float* values, std::size_t sampleCount) {
  values_.insert(values_.end(), values, values + sampleCount * map_.size());
  // Offsets are running totals: pixels of 2, 0 and 3 samples give 0, 2, 2, 5, an empty pixel
  // repeating the previous end.
  offsets_.push_back(offsets_.back() + sampleCount);
}

void DeepPlane::finish() {
  const std::size_t pixels = static_cast<std::size_t>(std::max(0, box_.w())) * std::max(0, box_.h());
  while (offsets_.size() < pixels + 1) offsets_.push_back(offsets_.back());
  const int n = map_.size();
  const int front = map_.chanNo(Chan_DeepFront), back = map_.chanNo(Chan_DeepBack);
  if (n == 0 || front < 0) return;
  std::vector<std::size_t> order;
  std::vector<float> sorted;
  for (std::size_t p = 0; p + 1 < offsets_.size(); ++p) {
    const std::size_t first = offsets_[p], count = offsets_[p + 1] - first;
    if (count < 2) continue;
    const float* s = values_.data() + first * n;
    // NaN depths sort as the farthest so the order stays strict and total.
    auto depth = [&](std::size_t i, int slot) {
      // Without a back channel the fronts are compared again, which leaves ties to stored order.
      const float d = slot < 0 ? s[i * n + front] : s[i * n + slot];
      return std::isnan(d) ? std::numeric_limits<float>::infinity() : d;
    };
    order.resize(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Nearest first: by front, then back, then stored order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (depth(a, front) != depth(b, front)) return depth(a, front) < depth(b, front);
      return depth(a, back) < depth(b, back);
    });
    if (std::is_sorted(order.begin(), order.end())) continue;
    sorted.resize(count * n);
    // Goes through scratch because s points into values_, where moving samples in place would
    // overwrite some still to be read.
    for (std::size_t i = 0; i < count; ++i) std::copy_n(s + order[i] * n, n, sorted.data() + i * n);
    std::copy(sorted.begin(), sorted.end(), values_.begin() + first * n);
  }
}

}  // namespace DD::Image
