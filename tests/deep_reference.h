#pragma once

#include "host/DeepPlane.h"
#include "host/Row.h"
#include "node/ztSorvel.h"

// The sample merge of a deep pixel as a plain recursion, step for step (it
// needs a stack as deep as the longest nested chain).
void referenceCombineSamples(const DD::Image::ChannelSet& channels, const DD::Image::DeepPixel& pixel,
                             DD::Image::DeepOutPixel& out);

// The deep defocus of one output row written out step by step as the
// algorithm states it: its own recursive sample merge, every deep pixel
// within the padding visited in ascending rows and columns, one kernel
// convolution (ztSorvel::convole with the sample's field clipping) per
// spread sample and per transparent remainder,
// host rows for every slice, then the front-to-back composite. Slow and plain
// on purpose: the node's deep rows must match it bit for bit.
void referenceDeepDefocus(ztSorvel& node, int y, int x, int r, const DD::Image::ChannelSet& channels,
                          DD::Image::Row& out, int region);

// The row engine's deep path over it: the flat input passed through, then
// one pass over every sample, or the front and back passes composited by
// focusOutput.
void referenceDeepRow(ztSorvel& node, int y, int x, int r, const DD::Image::ChannelSet& channels,
                      DD::Image::Row& out);
