#pragma once

#include "host/DeepOp.h"

namespace sorvel {

// Deep samples held in memory as a deep operator (the demo's deep scene):
// its box is the plane's box, its channels the plane's.
class DeepImageOp : public DD::Image::DeepOp {
 public:
  // `samples` must be finished (sorted).
  DeepImageOp(const DD::Image::Format& format, DD::Image::DeepPlane samples);
  const char* Class() const override { return "DeepImage"; }

  const DD::Image::DeepPlane& samples() const { return samples_; }

 protected:
  void _validate(bool) override {}
  bool doDeepEngine(const DD::Image::Box& box, const DD::Image::ChannelSet& channels,
                    DD::Image::DeepPlane& plane) override;

 private:
  DD::Image::DeepPlane samples_;
};

}  // namespace sorvel
