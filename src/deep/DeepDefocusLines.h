#pragma once

#include "deep/DeepSpreadTable.h"
#include "defocus/DefocusSetup.h"
#include "defocus/RowBlocks.h"
#include "defocus/SpreadPlan.h"
#include "host/ChannelSet.h"

// The clamped source rows [first, end) that `lines` output rows from row y
// gather.
struct ztGatheredRows {
  int first, end;
};
ztGatheredRows gatheredRows(const ztDefocusSetup& setup, int y, int lines);

// Defocuses `lines` output rows from row y over [x, r) in one walk over the
// deep source rows they gather, scattering each row's entries from `table`
// into the lines' slices, and composites each line's slices of `spread`
// (channels the table spreads, the plan's) into `target`.
void deepDefocusLines(ztDeepSpreadTable& table, const ztSpreadPlan& plan, int y, int lines, int x, int r,
                      const DD::Image::ChannelSet& spread, const ztLineTarget& target);
