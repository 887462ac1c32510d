#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/Box.h"
#include "host/ChannelSet.h"

namespace DD::Image {

// Where each channel of a deep sample sits in the sample's floats: channels
// in ascending order, one float each.
class ChannelMap {
 public:
  ChannelMap() { slot_.fill(-1); }
  explicit ChannelMap(const ChannelSet& channels);

  const ChannelSet& channels() const { return channels_; }
  int size() const { return size_; }
  // Slot of channel z in a sample, -1 when the map lacks it.
  int chanNo(Channel z) const { return z > 0 && z < kChannelCount ? slot_[z] : -1; }
  bool contains(Channel z) const { return chanNo(z) >= 0; }

 private:
  ChannelSet channels_;
  int size_ = 0;
  std::array<std::int16_t, kChannelCount> slot_;
};

// The merged or produced samples of one deep pixel: floats appended sample
// after sample, in the order of a ChannelMap.
class DeepOutPixel {
 public:
  void push_back(float v) { values_.push_back(v); }
  void clear() { values_.clear(); }
  void reserve(std::size_t n) { values_.reserve(n); }
  std::size_t size() const { return values_.size(); }
  const float* data() const { return values_.data(); }
  float operator[](std::size_t i) const { return values_[i]; }

 private:
  std::vector<float> values_;
};

// One pixel of a DeepPlane. Samples are kept sorted by front depth (ties by
// back depth, then stored order); the ordered index runs from 0, the
// farthest sample, to count - 1, the nearest.
class DeepPixel {
 public:
  DeepPixel(const ChannelMap* map, const float* data, std::size_t count) : map_(map), data_(data), count_(count) {}

  std::size_t getSampleCount() const { return count_; }
  const ChannelMap& channels() const { return *map_; }
  // Channel z of ordered sample i; 0 for a channel the plane lacks.
  float getOrderedSample(std::size_t i, Channel z) const {
    const int slot = map_->chanNo(z);
    return slot < 0 ? 0.0f : data_[(count_ - 1 - i) * map_->size() + slot];
  }

 private:
  const ChannelMap* map_;
  const float* data_;  // samples nearest first
  std::size_t count_;
};

// The deep samples of a box of pixels.
class DeepPlane {
 public:
  DeepPlane() = default;
  DeepPlane(const Box& box, const ChannelSet& channels);

  const Box& box() const { return box_; }
  const ChannelSet& channels() const { return map_.channels(); }
  const ChannelMap& channelMap() const { return map_; }
  int nChannels() const { return map_.size(); }

  // (y, x) must lie inside box().
  DeepPixel getPixel(int y, int x) const {
    const std::size_t p = pixelIndex(y, x);
    return DeepPixel(&map_, values_.data() + offsets_[p] * map_.size(), offsets_[p + 1] - offsets_[p]);
  }

  // Producers add pixels in row order (bottom row first, left to right), each
  // with the plane's channels in map order; missing pixels count as empty.
  void addPixel(const DeepOutPixel& samples);
  void addPixel(const float* values, std::size_t sampleCount);
  // Sorts every pixel's samples by depth; the host calls it once the
  // producer has filled the plane.
  void finish();

  std::size_t totalSamples() const { return offsets_.empty() ? 0 : offsets_.back(); }

 private:
  std::size_t pixelIndex(int y, int x) const {
    return static_cast<std::size_t>(y - box_.y()) * box_.w() + (x - box_.x());
  }

  Box box_;
  ChannelMap map_;
  std::vector<std::size_t> offsets_{0};  // first sample of each pixel
  std::vector<float> values_;
};

}  // namespace DD::Image
