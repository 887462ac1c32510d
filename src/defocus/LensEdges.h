#pragma once

#include <vector>

#include "defocus/DefocusSetup.h"
#include "defocus/EdgePixels.h"
#include "host/Channel.h"

// Depth edges drawn as a lens draws them, from a flat frame's table area:
//  - every pixel that hides a farther surface within its own reach gets one
//    made-up pixel of that surface behind it: of the farther slice whose
//    nearest edge pixel is closest (so a leaf over a post over a hedge hides
//    post near the post and hedge elsewhere), with that edge pixel's spread
//    (slice, kernels, reach) and the values the fill continues the visible
//    surface with;
//  - a silhouette pixel on the near side, which mixes both sides but carries
//    the near depth, is split by coverage: its near part keeps its spread at
//    that coverage, its far part is its made-up pixel, at full weight, spread
//    at the far side's depth. The coverage is where its colour lies between
//    the far colour and the purest near colour around it; what the two
//    colours do not explain goes to both parts, so the pixel's colour is kept.

// By area row: the made-up pixels, in ascending columns, each with the area
// index whose spread fields it takes and a value per value plane.
struct ztMadeUpRow {
  std::vector<int> columns;
  std::vector<int> fieldsFrom;
  std::vector<float> values;  // pixel after pixel
};

// By area row: the near parts of split pixels, their coverage and values.
struct ztNearPartRow {
  std::vector<int> columns;
  std::vector<float> coverage;
  std::vector<float> values;  // pixel after pixel
};

struct ztLensEdgeRows {
  std::vector<ztMadeUpRow> madeUp;
  std::vector<ztNearPartRow> nearParts;
};

// `valuePlanes` are the table's value planes, ascending; `areaX` the area's
// first column. The fill is not the mirror (ztRevealBackground keeps that).
ztLensEdgeRows lensEdgeRows(const AreaPixels& a, const std::vector<DD::Image::Channel>& valuePlanes, int areaX,
                            ztHiddenFill fill, bool splitMixedPixels, unsigned threads);
