#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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
  // Sets each pixel's first sample from the counts; returns the samples in all.
  std::size_t placeSamples() {
    firsts.resize(counts.size());
    std::size_t all = 0;
    for (std::size_t p = 0; p < counts.size(); ++p) {
      firsts[p] = all;
      all += counts[p];
    }
    return all;
  }
  float value(std::int64_t pixel, int channel, int sample) const { return channels[channel][firsts[pixel] + sample]; }
};

// What reading a deep part's values takes, known once its sample counts are
// read: the samples, and the most the reading's own buffers hold at once
// (the decompressed blocks of pixels in flight).
struct DeepReadBytes {
  std::uint64_t samples = 0;
  std::uint64_t whileReading = 0;
};
// Asked between the sample counts and the values: a reason to read no
// further, or empty to go on.
using DeepReadCheck = std::function<std::string(const DeepReadBytes&)>;

}  // namespace sorvel
