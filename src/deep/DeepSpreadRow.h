#pragma once

#include <cstddef>
#include <vector>

#include "deep/DeepDefocusInputs.h"
#include "defocus/ChromaticShift.h"
#include "defocus/DefocusSetup.h"
#include "defocus/SpreadPlan.h"
#include "host/Channel.h"
#include "host/ChannelSet.h"

// Fields of a deep spread entry, each kept as one array of floats (integers
// stored as floats, exact far beyond the sizes involved): where a scatter
// reads a flat source pixel's spread, it reads an entry's.
enum ztDeepSpreadField {
  kEntryReach = 0,  // rows away from its source row it can reach
  kEntrySlice,
  kEntryKernel0,  // bank index of the first pass
  kEntryWeight0,  // its weight, the sample weight folded in; 0 when there is none
  kEntryKernel1,
  kEntryWeight1,
  kEntryShift0,  // the chromatic shift of each class, with chromatic aberration only
  // then, with field clipping only, the clipping disc (x, y, squared radius
  // as in ztFieldClip) and the pass weights of each plan group's clipped
  // kernels, [2 * group + pass]; then, with focus breathing only, how far it
  // moves the footprint, x and y; then the values
};

// What the entries of a frame's source rows are derived from.
struct ztDeepSpreadSource {
  ztDefocusSetup setup;
  ztDeepDefocusInputs inputs;
  DD::Image::ChannelSet values;  // the channels spread, each entry holding its value of each
  int region = 0;                // a ztDeepRegion: which samples are spread
  int x = 0, r = 0;              // source columns [x, r), not clamped
  const ztSpreadPlan* plan = nullptr;  // its kernels' sums; needed with field clipping

  bool chromatic() const { return setup.chromatic.amount != 0.0f; }
  int shiftFields() const { return chromatic() ? kChromaticClassCount : 0; }
  bool clipped() const { return setup.field.active() && plan; }
  int clipField() const { return kEntryShift0 + shiftFields(); }
  int clipFields() const { return clipped() ? 3 + 2 * static_cast<int>(plan->groups.size()) : 0; }
  bool breathes() const { return setup.field.breathes(); }
  int breathField() const { return clipField() + clipFields(); }
  // Field of the c-th channel of `values`.
  int valueField(int c) const { return breathField() + (breathes() ? 2 : 0) + c; }
  int fieldCount() const { return valueField(static_cast<int>(values.size())); }
};

// The spread of one clamped source row: an entry per merged sample spread and
// per transparent remainder, in the order the plain deep scatter spreads them
// (source column ascending, samples nearest first, then the remainder).
// Entries that spread nothing (no pass with weight) are left out.
struct ztDeepSpreadRow {
  int count = 0;
  std::vector<int> columns;   // each entry's source column, not clamped
  std::vector<float> fields;  // field after field, `count` floats each

  const float* field(int f) const { return fields.data() + static_cast<std::size_t>(f) * count; }
  std::size_t bytes() const { return columns.capacity() * sizeof(int) + fields.capacity() * sizeof(float); }
};

// Source row ry (inside the format) of `source`, derived from the inputs.
ztDeepSpreadRow deepSpreadRow(const ztDeepSpreadSource& source, int ry);
