#include "io/PlanarImage.h"

#include <algorithm>
#include <cstring>

namespace sorvel {

using namespace DD::Image;

PlanarImage::PlanarImage(const Format& format, const Box& box) : format_(format), box_(box) {}

std::size_t PlanarImage::pixelCount() const {
  return box_.empty() ? 0 : static_cast<std::size_t>(box_.w()) * static_cast<std::size_t>(box_.h());
}

ChannelSet PlanarImage::channels() const {
  ChannelSet set;
  for (const ImagePlane& p : planes_) set += p.channel;
  return set;
}

std::size_t PlanarImage::addPlane(Channel z, const std::string& name, SampleType type) {
  planes_.push_back(ImagePlane{z, name, PlaneValues(pixelCount(), 0.0f), type});
  return planes_.size() - 1;
}

std::size_t PlanarImage::addPlaneToFill(Channel z, const std::string& name, SampleType type) {
  planes_.push_back(ImagePlane{z, name, PlaneValues(pixelCount()), type});
  return planes_.size() - 1;
}

void PlanarImage::declarePlane(Channel z, const std::string& name, SampleType type) {
  planes_.push_back(ImagePlane{z, name, {}, type});
}

int PlanarImage::planeIndex(Channel z) const {
  for (std::size_t p = 0; p < planes_.size(); ++p)
    if (planes_[p].channel == z) return static_cast<int>(p);
  return -1;
}

float* PlanarImage::row(std::size_t p, int y) {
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
    std::memcpy(dst + x, row(p, y) + x, sizeof(float) * (r - x));
  }
}

}  // namespace sorvel
