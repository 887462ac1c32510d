/*
 * Turns stored spread entries into finished output lines. For a run of lines it holds the source
 * rows within the kernel padding, presents each row's entries to a line scatter as pointers into
 * the row's fields, and composites the slices once all the rows are in. Source rows beyond the
 * format reuse the edge row's entries under their own unclamped position. The table must span the
 * padded columns, and the plan must match the channels being spread.
 */
#include "deep/DeepDefocusLines.h"

#include <algorithm>
#include <vector>

#include "deep/DeepSourcePositions.h"
#include "defocus/LineScatter.h"
#include "defocus/RowScatter.h"

using namespace DD::Image;

namespace {

// Field of each colour row's values in the table's entries.
std::vector<int> valueFields(const ztDeepSpreadSource& source, const std::vector<Channel>& colourChannels) {
  std::vector<Channel> spread;
  for (Channel z : source.values) spread.push_back(z);
  std::vector<int> fields;
  // A channel's place in source.values gives its field, so every colour channel has to be among
  // those values.
  for (Channel z : colourChannels)
    fields.push_back(source.valueField(static_cast<int>(std::find(spread.begin(), spread.end(), z) - spread.begin())));
  return fields;
}

// The entries of `row` at source columns [x, r), as the scatter reads them
// for source row yy.
ztScatterSource entryView(const ztDeepSpreadRow& row, const ztDeepSpreadSource& spreadSource, int yy, int x, int r,
                          const std::vector<int>& fields, std::vector<const float*>& values,
                          std::vector<const float*>& clipWeights) {
  ztScatterSource source{};
  source.yy = yy;
  const int* columns = row.columns.data();
  // The binary search needs ascending columns, which deepSpreadRow() provides by walking them left
  // to right; one column may have several entries. For columns {3, 3, 5, 9} and [4, 9), first is 2
  // and end is 3.
  source.first = static_cast<int>(std::lower_bound(columns, columns + row.count, x) - columns);
  source.end = static_cast<int>(std::lower_bound(columns, columns + row.count, r) - columns);
  source.column = columns;
  source.reach = row.field(kEntryReach);
  source.slice = row.field(kEntrySlice);
  source.kernel[0] = row.field(kEntryKernel0);
  source.kernel[1] = row.field(kEntryKernel1);
  source.weight[0] = row.field(kEntryWeight0);
  source.weight[1] = row.field(kEntryWeight1);
  if (spreadSource.chromatic())
    for (int c = 0; c < kChromaticClassCount; ++c) source.shift[c] = row.field(kEntryShift0 + c);
  // The view points into vectors owned by the caller, which are refilled for each row, so a view
  // is good only until the next one is made.
  for (std::size_t c = 0; c < fields.size(); ++c) values[c] = row.field(fields[c]);
  source.values = values.data();
  if (spreadSource.clipped()) {
    const int clip = spreadSource.clipField();
    for (int c = 0; c < 3; ++c) source.clip[c] = row.field(clip + c);
    for (std::size_t i = 0; i < clipWeights.size(); ++i) clipWeights[i] = row.field(clip + 3 + static_cast<int>(i));
    source.clipWeight = clipWeights.data();
    source.clipDarkens = spreadSource.setup.field.darken;
  }
  if (spreadSource.breathes())
    for (int c = 0; c < 2; ++c) source.breath[c] = row.field(spreadSource.breathField() + c);
  return source;
}

}  // namespace

ztGatheredRows gatheredRows(const ztDefocusSetup& setup, int y, int lines) {
  const int pad = setup.kernelHalfSize;
  // With height 100, a pad of 5 and 4 lines from row 0, the rows are clamp(-5) = 0 to clamp(8) + 1
  // = 9, so [0, 9).
  return {clampedDeepRow(setup.format, y - pad), clampedDeepRow(setup.format, y + lines - 1 + pad) + 1};
}

void deepDefocusLines(ztDeepSpreadTable& table, const ztSpreadPlan& plan, int y, int lines, int x, int r,
                      const ChannelSet& spread, const ztLineTarget& target) {
  const ztDeepSpreadSource& source = table.source();
  const ztDefocusSetup& setup = source.setup;
  ztLineScatter scatter(plan, setup, spread, y, lines, x, r);
  const ztGatheredRows gathered = gatheredRows(setup, y, lines);
  const ztDeepSpreadTable::Held held = table.hold(gathered.first, gathered.end);
  const std::vector<int> fields = valueFields(source, scatter.colourChannels());
  std::vector<const float*> values(fields.size());
  // The first three clip fields describe the disc and the rest are pass weights; without clipping
  // the count is held at 0.
  std::vector<const float*> clipWeights(std::max(0, source.clipFields() - 3));
  const int pad = setup.kernelHalfSize;
  // yy stays unclamped so that a repeated edge row lands at its own distance: with a pad of 5, row
  // 0 is scattered for yy = -5 to 0.
  for (int yy = y - pad; yy < y + lines + pad; ++yy) {
    const ztDeepSpreadRow& row = *held[clampedDeepRow(setup.format, yy) - gathered.first];
    if (row.count > 0)
      scatter.scatter(entryView(row, source, yy, x - pad, r + pad, fields, values, clipWeights));
  }
  // Matches the expectGathering() call that prepare() made for this block.
  table.gathered(gathered.first, gathered.end);
  scatter.composite(target);
}
