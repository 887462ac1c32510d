#pragma once

#include <vector>

#include "defocus/SliceAccumulators.h"
#include "defocus/KeptScratch.h"
#include "defocus/ScatterIsa.h"
#include "defocus/SpreadPlan.h"

// A group's spread channels in one output line: their colour rows are
// firstColour ... firstColour + colourCount - 1, their weight row is `weightRow`.
struct ztScatterGroup {
  int planGroup;  // index in the plan, for its kernel planes
  int shiftClass;
  int firstColour;
  int colourCount;
  int weightRow;
};

// The output lines being accumulated: rows y ... y + lines - 1 over the
// same span. A source pixel reaching several of them is set up once for all.
struct ztScatterRows {
  int y, lines;  // first output row, how many
  int x, r;      // span [x, r)
  int pad;       // a line gathers the source rows within pad of it
  const ztSpreadPlan* plan;
  const ztScatterGroup* groups;
  int groupCount;
  ztScatterIsa isa;  // the copy of the scatter that adds them
};

// The spreading pixels of one source row: entries [first, end), in the order
// their additions must reach every accumulator, each pointer indexed by
// entry; `values` holds one plane per colour row. Entry i lies at source
// column column[i]; without `column` (a flat row) entry xx is column xx.
struct ztScatterSource {
  int yy;  // the source row itself, not clamped
  int first, end;
  const int* column;
  const float* reach;
  const float* slice;
  const float* kernel[2];
  const float* weight[2];
  const float* shift[4];  // null without chromatic aberration
  const float* const* values;
  // With field clipping (null without): each entry's clipping disc, x, y and
  // squared radius as in ztFieldClip, and the pass weights of its clipped
  // kernels, clipWeight[2 * plan group + pass], which the weight rows take;
  // the colour rows take them too unless the clipping darkens (takes the
  // clipped light away), when they take the unclipped pass weights.
  const float* clip[3];
  const float* const* clipWeight;
  bool clipDarkens;
  // With focus breathing (null without): how far it moves each entry's
  // footprint, x and y.
  const float* breath[2];
};

// Working room of a scatter into `rows`, kept across its source rows (and in
// `pool` for the next scatter) and grown for rows with more entries than
// `entries`.
class ztScatterScratch {
 public:
  ztScatterScratch(const ztScatterRows& rows, int entries, ztScratchPool* pool);
  ~ztScatterScratch();
  struct Room;
  ztKeptScratch<Room> room;
};

// Adds every entry of `source` that reaches the lines into the accumulators,
// each accumulator receiving its additions in the order of the plain scatter
// (entry, then pass).
void scatterSourceRow(const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc,
                      ztScatterScratch& scratch);

