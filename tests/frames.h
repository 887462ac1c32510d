#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/Box.h"
#include "host/ChannelSet.h"
#include "host/Iop.h"
#include "host/Row.h"

// Whole frames of a node's output box, for comparing renders bit for bit.
namespace frames {

// Per channel number, the channel's rows bottom-up.
using Frame = std::vector<std::vector<float>>;

// Fills `row` with output row y over [x, r).
using RowMaker = std::function<void(int y, int x, int r, DD::Image::Row& row)>;

// The frame over `box`, one row at a time from `makeRow`.
Frame rowByRow(const DD::Image::Box& box, const DD::Image::ChannelSet& channels, const RowMaker& makeRow);

// The frame with its rows asked for on `threads` threads at once, each a
// host worker's row, and the tree closed after, as a render does.
Frame rendered(DD::Image::Iop& node, const DD::Image::ChannelSet& channels, unsigned threads);

// The first pixel whose bits differ, named with both values, or an empty text.
std::string firstDifference(const Frame& expected, const Frame& actual, const DD::Image::ChannelSet& channels,
                            const DD::Image::Box& box);

// A hash of the frame's bits (FNV-1a over each channel's values in turn,
// rows bottom-up), as 16 hex digits.
std::string bitsOf(const Frame& frame, const DD::Image::ChannelSet& channels);

}  // namespace frames
