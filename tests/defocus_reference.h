#pragma once

#include "host/Row.h"
#include "node/ztSorvel.h"

// The flat layered defocus of one output row written out step by step as the
// algorithm states it: every source pixel within the padding visited in
// ascending rows and columns, one kernel convolution each (ztSorvel::convole
// with the pixel's field clipping), host rows for
// every slice, then the front-to-back composite. Slow and plain on purpose:
// the node's own rows must match it bit for bit.
void referenceDefocus(ztSorvel& node, int y, int x, int r, const DD::Image::ChannelSet& channels,
                      DD::Image::Row& out);
