#pragma once

#include "host/DeepPlane.h"
#include "host/Op.h"

namespace DD::Image {

// What a deep operator produces.
class DeepInfo {
 public:
  const Box& box() const { return box_; }
  const Format& format() const { return format_; }
  const ChannelSet& channels() const { return channels_; }
  void box(const Box& b) { box_ = b; }
  void format(const Format& f) { format_ = f; }
  void channels(const ChannelSet& c) { channels_ = c; }

 private:
  Box box_;
  Format format_;
  ChannelSet channels_;
};

// An operator that produces deep samples by plane. Outside its box a deep
// image has no samples (no edge repetition).
class DeepOp : public Op {
 public:
  explicit DeepOp(Node* node) : Op(node) {}

  const DeepInfo& deepInfo() const { return deepInfo_; }

  // Accumulates the area and channels consumers will ask for.
  void deepRequest(const Box& box, const ChannelSet& channels, int count = 1);
  const Box& deepRequestedBox() const { return requestedBox_; }
  const ChannelSet& deepRequestedChannels() const { return requestedChannels_; }

  // Fills `plane` with the samples of `box` for `channels` (always with deep
  // front and back). False when the operator cannot deliver them.
  bool deepEngine(const Box& box, const ChannelSet& channels, DeepPlane& plane);

 protected:
  // Adds every pixel of plane.box() in row order; pixels outside the
  // operator's box are added empty.
  virtual bool doDeepEngine(const Box& box, const ChannelSet& channels, DeepPlane& plane) = 0;

  DeepInfo deepInfo_;

 private:
  Box requestedBox_;
  ChannelSet requestedChannels_;
};

}  // namespace DD::Image
