#pragma once

#include <vector>

#include "defocus/RowScatter.h"
#include "defocus/SpreadPlan.h"
#include "host/ChannelSet.h"

// The groups of `plan` as far as `spread` uses them, each channel given its
// colour row: the channel of colour row c is colourChannels[c].
std::vector<ztScatterGroup> scatterGroups(const ztSpreadPlan& plan, const DD::Image::ChannelSet& spread,
                                          std::vector<DD::Image::Channel>& colourChannels);
