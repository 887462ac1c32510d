#pragma once

#include <memory>
#include <vector>

#include "host/ChannelSet.h"
#include "host/Row.h"

// The plain references' slices: a host colour row and weight row per slice
// over one output line, and the convolution's tables into them.
struct ReferenceSliceRows {
  std::vector<std::unique_ptr<DD::Image::Row>> colour, weight;
  std::vector<std::vector<float*>> colourAccum, weightAccum;
};

// Every channel of `processed` zeroed over [x, r).
ReferenceSliceRows makeReferenceSliceRows(const DD::Image::ChannelSet& processed, int slices, int x, int r);

// Channel z over [x, r) into o: the slices front to back, each weight its
// coverage, a slice that would overfill scaled to what is left, then divided
// by the total coverage where it is positive.
void compositeReferenceSlices(const ReferenceSliceRows& rows, int slices, DD::Image::Channel z, int x, int r,
                              float* o);
