#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvel {

// The samples of a deep part over its data window, pixels in file order
// (top scanline first), samples as the file stores them; every channel held
// as float (integer channels keep their numbers).
struct DeepSamples {
  std::vector<unsigned> counts;         // samples of each pixel
  std::vector<std::size_t> firsts;      // index of each pixel's first sample
  std::vector<std::vector<float>> channels;  // per file channel, every sample's value

  std::int64_t pixels() const { return static_cast<std::int64_t>(counts.size()); }
  unsigned samples(std::int64_t pixel) const { return counts[pixel]; }
  std::uint64_t total() const { return counts.empty() ? 0 : firsts.back() + counts.back(); }
  float value(std::int64_t pixel, int channel, int sample) const { return channels[channel][firsts[pixel] + sample]; }
};

}  // namespace sorvel
