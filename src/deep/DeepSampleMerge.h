#pragma once

#include <cstddef>
#include <vector>

#include "host/ChannelSet.h"
#include "host/DeepPlane.h"

// Rewrites a deep pixel's samples so that a thick sample reaching into the
// next farther one is cut around it: a near piece up to that sample's front,
// the farther sample (merged the same way), then a far piece from its back
// when the thick sample reaches past it. Pieces carry values in proportion to
// their share of the thickness (the part inside the farther sample is
// dropped); deep front and Z take the piece's front, deep back its back.
// Every piece appends one float per channel, in ascending channel order.

// Appends the merged samples of `pixel`, nearest first; nothing for an empty
// pixel.
void combineSamples(const DD::Image::ChannelSet& channels, const DD::Image::DeepPixel& pixel,
                    DD::Image::DeepOutPixel& out);

// The same for callers merging many pixels: `channels` ascending, as a
// ChannelSet lists them.
void combineSamples(const std::vector<DD::Image::Channel>& channels, const DD::Image::DeepPixel& pixel,
                    std::vector<float>& out);

// Merges ordered sample `sampleIndex` with the farther samples nested in it.
// Returns the back depth of that sample and leaves `sampleIndex` at the
// farthest sample consumed.
float addSample(const DD::Image::ChannelSet& channels, const DD::Image::DeepPixel& pixel,
                DD::Image::DeepOutPixel& out, std::size_t& sampleIndex);
