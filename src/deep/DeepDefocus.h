#pragma once

#include "deep/DeepDefocusInputs.h"
#include "defocus/DefocusSetup.h"
#include "host/ChannelSet.h"
#include "host/Row.h"

// Which samples of a deep pixel are spread: all, or those in front of the
// focal plane, or those at or behind it (separate integration).
enum ztDeepRegion { kDeepAllSamples = 0, kDeepFrontSamples = 1, kDeepBackSamples = 2 };

// One output row y over [x, r) of the deep defocus for `channels`: the flat
// image's row passes through, then every processed channel is the
// front-to-back composite of its slices, into which every deep pixel within
// the padding spreads its merged samples nearest first, each by its alpha
// times the transparency left in front of it, and the transparency left
// behind the last one as an empty sample at the background's blur.
void deepDefocusRow(const ztDefocusSetup& setup, const ztDeepDefocusInputs& inputs, int y, int x, int r,
                    const DD::Image::ChannelSet& channels, DD::Image::Row& out, int region);
