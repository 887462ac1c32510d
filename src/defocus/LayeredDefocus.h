#pragma once

#include "defocus/DefocusInputs.h"
#include "defocus/DefocusSetup.h"
#include "defocus/FlatDefocusFrame.h"
#include "host/ChannelSet.h"
#include "host/Row.h"

// One output row y over [x, r) of the flat defocus for `channels`: the input
// row passes through, then every processed channel is the front-to-back
// composite of its slices. `frame`, when given, is the opening's shared state
// for this same setup; without one the row derives everything itself.
void layeredDefocus(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, ztFlatDefocusFrame* frame, int y,
                    int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out);
