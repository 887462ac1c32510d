#pragma once

#include "host/ChannelSet.h"
#include "host/Row.h"
#include "kernels/ztChannelFloatBuffer.h"

// Row y over [x, r) of the hero kernel shown unnormalised in the bottom-left
// corner of the format, for the `channels` asked; channels outside
// processChannels and everything beside and above the kernel are black.
void filterShapeRow(const ztChannelFloatBuffer& hero, const DD::Image::ChannelSet& processChannels, int y, int x,
                    int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);
