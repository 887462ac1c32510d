#pragma once

#include <vector>

#include "defocus/DefocusSetup.h"
#include "host/ChannelSet.h"
#include "kernels/FieldClip.h"

// Per slice, one float pointer per channel number into an output line's
// accumulation row, indexed by absolute column; null for unspread channels.
using ztAccumulatorTable = std::vector<std::vector<float*>>;

// Spreads one source pixel at (srcX, srcY) with blur size blurSize over the
// one kernel row that lands on output line outY within [outX, outR): for each
// of `channels` the setup processes, adds kernel weight x value x weight into
// colourAccum[sliceIndex] and kernel weight x weight into
// weightAccum[sliceIndex], with bloom (measured at vignetteX, vignetteY) and
// chromatic shift and focus `breathing`'s shift applied. pixelValues holds
// the pixel's value by channel number. With `clip`, only the kernel samples inside the clipping disc are
// spread, their weights raised so that each kernel keeps its sum (unless
// the setup's field darkens). Reads nothing but its arguments; many threads
// call it at once.
void kernelConvolution(const ztDefocusSetup& setup, int vignetteX, int vignetteY, int outX, int outY, int outR,
                       int srcX, int srcY, float blurSize, unsigned long sliceIndex, float weight,
                       const float* pixelValues, ztAccumulatorTable& colourAccum, ztAccumulatorTable& weightAccum,
                       const DD::Image::ChannelSet& channels, float bloomMatte, float chromaticMatte,
                       const ztFieldClip& clip = {}, const ztFieldShift& breathing = {});
