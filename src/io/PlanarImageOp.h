#pragma once

#include "host/Iop.h"
#include "io/PlanarImage.h"

namespace sorvel {

// An image held in memory as an image operator (the demo scene, a frame
// rendered before): its format, box and channels are the image's.
class PlanarImageOp : public DD::Image::Iop {
 public:
  explicit PlanarImageOp(PlanarImage image);
  const char* Class() const override { return "PlanarImage"; }

  void engine(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out) override;
  const float* lentRow(int y, DD::Image::Channel z) const override { return image_.channelRow(z, y); }
  const PlanarImage& image() const { return image_; }

 protected:
  void _validate(bool for_real) override;

 private:
  PlanarImage image_;
};

}  // namespace sorvel
