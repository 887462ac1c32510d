#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/Box.h"
#include "host/ChannelSet.h"
#include "host/Row.h"

namespace sorvel {

// How a file stores a channel's values; held as float in memory either way.
enum class SampleType { Float, Half };

// Makes a vector's elements without setting them: a frame's output planes are
// filled row by row on every thread, where zeroing them first on one thread
// (touching every page) took a quarter of a small-kernel frame's rows.
template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PlaneValues = std::vector<float, UnsetAllocator<float>>;

// One channel of an image held in memory: its host number, the name the file
// gave it, its values over the image's box, bottom row first, and how the
// file stored them.
struct ImagePlane {
  DD::Image::Channel channel = DD::Image::Chan_Black;
  std::string name;
  PlaneValues values;
  SampleType type = SampleType::Float;
};

// A whole flat image in memory, laid out as the host sees it: rows bottom-up,
// one plane per channel covering the bounding box.
class PlanarImage {
 public:
  PlanarImage() = default;
  PlanarImage(const DD::Image::Format& format, const DD::Image::Box& box);

  const DD::Image::Format& format() const { return format_; }
  const DD::Image::Box& box() const { return box_; }
  const std::vector<ImagePlane>& planes() const { return planes_; }
  DD::Image::ChannelSet channels() const;

  // Adds a zeroed plane; returns its index.
  std::size_t addPlane(DD::Image::Channel z, const std::string& name, SampleType type = SampleType::Float);
  // Adds a plane whose values are not set: every row must be written before
  // it is read.
  std::size_t addPlaneToFill(DD::Image::Channel z, const std::string& name, SampleType type = SampleType::Float);
  // Adds a plane without pixels (it reads 0), for an image known by its header.
  void declarePlane(DD::Image::Channel z, const std::string& name, SampleType type = SampleType::Float);
  // Index of channel z's plane, or -1.
  int planeIndex(DD::Image::Channel z) const;

  // Row y of plane p, indexed by absolute column; y must lie in the box.
  float* row(std::size_t p, int y);
  const float* row(std::size_t p, int y) const;

  // Row y of channel z's plane, indexed by absolute column; null when the
  // image holds no values of z. y must lie in the box.
  const float* channelRow(DD::Image::Channel z, int y) const;

  // Channel z at (x, y), clamped to the box as the host repeats edges; 0 for
  // a channel the image lacks or an empty box.
  float at(int x, int y, DD::Image::Channel z) const;

  // Fills `out` over [x, r) of row y with `channels`, as an engine does: the
  // span must lie inside the box; absent channels are zeroed.
  void copyRow(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out) const;

 private:
  std::size_t pixelCount() const;

  DD::Image::Format format_;
  DD::Image::Box box_;
  std::vector<ImagePlane> planes_;
};

}  // namespace sorvel
