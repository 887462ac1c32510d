#pragma once

#include "host/Channel.h"
#include "host/ChannelSet.h"
#include "host/DeepOp.h"
#include "host/Iop.h"
#include "host/Row.h"
#include "lens/FocalDistanceVisualization.h"
#include "lens/ztLens.h"

// What the deep focal distance visualization reads besides the row.
struct ztDeepVisualizationSetup {
  ztLens lens;
  ztFocalDistanceView view;
  DD::Image::Channel depthChannel = DD::Image::Chan_Z;  // deep back: a sample's depth is its back
  DD::Image::ChannelSet deepChannels;                   // asked of the deep input
};

// One row y over [x, r) of the focal distance visualization or focus matte of
// a deep image: per pixel, the view's red, green and blue of every merged
// sample at its own depth, mixed front to back by alpha, whatever the samples
// leave uncovered showing an infinitely far depth. Red, green and blue are
// written only where the deep input delivers the pixel; every other channel
// comes from `image`.
void deepDepthVisualizationRow(const ztDeepVisualizationSetup& setup, DD::Image::Iop& image, DD::Image::DeepOp* deep,
                               int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);
