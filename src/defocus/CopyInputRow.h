#pragma once

#include "host/Iop.h"
#include "host/Row.h"

// Copies row y of `input` over [x, r) into `out` for `channels`, as the image
// appears (edges repeated, missing channels 0): how channels the node does not
// compute come through unchanged.
inline void copyInputRow(DD::Image::Iop& input, int y, int x, int r, const DD::Image::ChannelSet& channels,
                         DD::Image::Row& out) {
  if (channels.empty()) return;
  DD::Image::Row inputRow(x, r);
  inputRow.get(input, y, x, r, channels);
  out.copy(inputRow, channels, x, r);
}
