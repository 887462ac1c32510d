#pragma once

#include "defocus/RowScatter.h"

// Lines whose gathered source pixels land on themselves alone: every pixel
// the scatter would pick for them has a reach of 0, a single 1 x 1 kernel and
// no shift. Each output pixel is then its own source pixel's contribution,
// composited on its own.

// Whether the scatter into `rows` picks, of source row `yy`, only pixels of
// reach 0 (`reach` indexed by absolute column).
bool picksOnlyInFocusPixels(const ztScatterRows& rows, int yy, const float* reach);

// The composite of `group` on the line of `source`'s own row over
// [rows.x, rows.r) into out[c] for colour row group.firstColour + c: the
// additions the scatter makes into the pixel's slice and the compositing's
// steps over the slices, with the empty slices' additions left out (each
// adds 0 to a sum that cannot be -0).
void compositeInFocusPixels(const ztScatterRows& rows, const ztScatterSource& source, const ztScatterGroup& group,
                            float* const* out);
