#pragma once

#include "host/Box.h"
#include "host/ChannelSet.h"
#include "host/Row.h"
#include "kernels/FieldClip.h"
#include "kernels/ztChannelFloatBuffer.h"

// Row y over [x, r) of the hero kernel shown unnormalised in the bottom-left
// corner of the format, for the `channels` asked; channels outside
// processChannels and everything beside and above the kernel are black.
void filterShapeRow(const ztChannelFloatBuffer& hero, const DD::Image::ChannelSet& processChannels, int y, int x,
                    int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);

// Row y over [x, r) of the hero kernel drawn in each cell of a 5 x 3 grid
// across `format`, nine tenths of the cell across, laid down as the defocus
// renders it (upside down) and clipped as a highlight behind the focal plane
// at the cell's centre is by `field`; black around.
void filterShapeGridRow(const ztChannelFloatBuffer& hero, const ztFieldBokeh& field, const DD::Image::Format& format,
                        const DD::Image::ChannelSet& processChannels, int y, int x, int r,
                        const DD::Image::ChannelSet& channels, DD::Image::Row& out);
