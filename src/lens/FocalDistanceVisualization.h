#pragma once

#include "host/Channel.h"
#include "host/ChannelSet.h"
#include "lens/ztLens.h"

// What the focal distance visualization and the focus matte show.
struct ztFocalDistanceView {
  int outputType = kFocalDistanceVisualization;  // or kFocusMatte
  bool normalize = true;                          // blurs divided by kernelSize
  int kernelSize = 256;                           // also the blur of an infinitely far depth
};

// The value channel z shows for a pixel of this blur and region; channels the
// view does not draw keep *value.
void focalDistancePassValue(const ztFocalDistanceView& view, float blur, int region, DD::Image::Channel z,
                            float* value);

// The view's red, green and blue of `colour` over [x, r) from the raw depth
// channel values `depth`; rows[z] is channel z's output row. Both are indexed
// by absolute column.
void focalDistanceRow(const ztLens& lens, const ztFocalDistanceView& view, const float* depth, int x, int r,
                      const DD::Image::ChannelSet& colour, float* const* rows);
