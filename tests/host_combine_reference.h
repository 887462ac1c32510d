#pragma once

#include "host/DeepPlane.h"

// The host's merge of overlapping samples as first written: every sample cut
// into its pieces, the pieces sorted and each depth range's combined from
// them, quadratic in a pixel's samples where volumes nest. What the merge
// gives now is held against it.
void combineByEveryPiece(const DD::Image::ChannelMap& map, const DD::Image::DeepPixel& pixel,
                         DD::Image::DeepOutPixel& out);
