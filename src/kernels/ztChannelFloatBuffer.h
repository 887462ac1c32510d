#pragma once

#include <cstdint>
#include <vector>

#include "host/Channel.h"
#include "host/ChannelSet.h"

// One kernel: a square float image with one plane per channel number. Planes
// are row-major, element j * width + i is column i of row j, row 0 at the
// bottom; planes of unprocessed channels stay empty.
struct ztChannelFloatBuffer {
  int width = 0;
  int height = 0;
  int half = 0;  // width / 2: first column to the centre
  std::uint64_t count = 0;
  std::vector<std::vector<float>> channels;

  ztChannelFloatBuffer() = default;
  ztChannelFloatBuffer(const ztChannelFloatBuffer&) = default;
  ztChannelFloatBuffer& operator=(const ztChannelFloatBuffer&) = default;
  ztChannelFloatBuffer(ztChannelFloatBuffer&&) = default;
  ztChannelFloatBuffer& operator=(ztChannelFloatBuffer&&) = default;
  ~ztChannelFloatBuffer() { clear(); }

  // Frees every plane and makes the buffer 0 x 0.
  void clear() {
    channels.clear();
    channels.shrink_to_fit();
    width = height = half = 0;
    count = 0;
  }

  // Makes the buffer size x size with a plane for each channel of `planes`
  // (new values 0); planes of other channels are left as they are. A size
  // below 1 makes an empty kernel.
  void resize(int size, const DD::Image::ChannelSet& planes) {
    if (size < 0) size = 0;
    channels.resize(DD::Image::kChannelCount);
    width = height = size;
    half = size / 2;
    count = static_cast<std::uint64_t>(size) * static_cast<std::uint64_t>(size);
    for (DD::Image::Channel z : planes) channels[z].resize(count);
  }

  const float* plane(DD::Image::Channel z) const { return channels[z].data(); }
  float* plane(DD::Image::Channel z) { return channels[z].data(); }
};
