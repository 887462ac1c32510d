#pragma once

#include "defocus/RowScatter.h"
#include "defocus/SliceAccumulators.h"

// Composites the slices of one group on one line front to back into the output rows of
// its channels (out[c] for colour row group.firstColour + c, indexed by
// absolute column) over [x, r): each slice's weight is its coverage, a slice
// that would overfill the pixel is scaled to what is left, and the result is
// divided by the total coverage where it is positive.
void compositeSlices(const ztSliceAccumulators& acc, int line, const ztScatterGroup& group, float* const* out, int x,
                     int r);
