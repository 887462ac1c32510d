#include "defocus/LayeredDefocus.h"

#include <memory>
#include <optional>
#include <vector>

#include "defocus/CopyInputRow.h"
#include "defocus/InFocusLines.h"
#include "defocus/LineScatter.h"
#include "defocus/RowBlocks.h"
#include "defocus/RowScatter.h"
#include "defocus/SourcePixel.h"
#include "defocus/SourceRows.h"

using namespace DD::Image;

namespace {

// Table row `row` as the scatter reads it over source columns [from, to).
ztScatterSource sourceView(const Row& row, const ztSpreadPlanes& planes, int yy, int from, int to,
                           const std::vector<const float*>& values, std::vector<const float*>& clipWeights) {
  for (std::size_t i = 0; i < planes.clipWeight.size(); ++i) clipWeights[i] = row[planes.clipWeight[i]];
  ztScatterSource source{};
  source.yy = yy;
  source.first = from;
  source.end = to;
  source.reach = row[planes.reach];
  source.slice = row[planes.slice];
  source.kernel[0] = row[planes.kernel0];
  source.kernel[1] = row[planes.kernel1];
  source.weight[0] = row[planes.weight0];
  source.weight[1] = row[planes.weight1];
  if (planes.chromatic())
    for (int c = 0; c < kChromaticClassCount; ++c) source.shift[c] = row[planes.shift[c]];
  if (planes.breathes())
    for (int c = 0; c < 2; ++c) source.breath[c] = row[planes.breath[c]];
  source.values = values.data();
  if (planes.clipped()) {
    for (int c = 0; c < 3; ++c) source.clip[c] = row[planes.clip[c]];
    source.clipWeight = clipWeights.data();
    source.clipDarkens = planes.clipDarkens;
  }
  return source;
}

// Where line `line` puts the group's colour rows.
std::vector<float*> outputRows(const ztLineTarget& target, int line, const ztScatterGroup& group,
                               const std::vector<Channel>& colourChannels) {
  std::vector<float*> out;
  for (int c = group.firstColour; c < group.firstColour + group.colourCount; ++c)
    out.push_back(target(line, colourChannels[c]));
  return out;
}

// Releases, when a block of the opening is done with them (or has failed),
// the gathers of table rows counted for it.
class BlockGathers {
 public:
  BlockGathers(ztSpreadTable* table, const Iop& image, int firstRow, int endRow)
      : table_(table), image_(image), firstRow_(firstRow), endRow_(endRow) {}
  ~BlockGathers() {
    if (table_)
      for (int yy = firstRow_; yy < endRow_; ++yy) table_->release(clampedSourceRow(image_, yy));
  }
  BlockGathers(const BlockGathers&) = delete;
  BlockGathers& operator=(const BlockGathers&) = delete;

 private:
  ztSpreadTable* table_;
  const Iop& image_;
  int firstRow_, endRow_;
};

// Whether the scatter would pick only in-focus pixels of every table row the
// lines gather, all of them rows of the opening's table.
bool gathersOnlyInFocusPixels(ztFlatDefocusFrame& frame, const ztScatterRows& rows, const ChannelSet& spread,
                              bool counted) {
  const Iop& image = *frame.inputs.image;
  const Box& span = frame.table.requestedBox();
  for (int yy = rows.y - rows.pad; yy < rows.y + rows.lines + rows.pad; ++yy) {
    const int ry = clampedSourceRow(image, yy);
    if (!frame.table.covers(ry, rows.x - rows.pad, rows.r + rows.pad, spread)) return false;
    Row tableRow(span.x(), span.r());
    const auto held = frame.table.lend(ry, counted, tableRow);
    if (!picksOnlyInFocusPixels(rows, yy, tableRow[frame.table.planes().reach])) return false;
  }
  return true;
}

// Defocuses `lines` output rows from row y over [x, r) in one walk over the
// source rows they gather, each into its own accumulators, and composites
// each line's slices into `target`. A block of the opening's blocks has its
// table rows' gathers counted.
void defocusLines(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, ztFlatDefocusFrame* frame, bool block,
                  int y, int lines, int x, int r, const ChannelSet& spread, const ztLineTarget& target) {
  // Rows of an opening share the plan and the table; anything else (a row
  // asked for outside what was requested, or before opening) derives its
  // own, with the same values.
  const bool shared = frame && frame->plan.channels.contains(spread);
  ztSpreadPlan ownPlan;
  if (!shared) ownPlan = makeSpreadPlan(setup, spread);
  const ztSpreadPlan& plan = shared ? frame->plan : ownPlan;
  const ztSpreadPlanes planes = shared ? frame->table.planes() : spreadPlanes(spread, setup, plan);

  ztLineScatter scatter(plan, setup, spread, y, lines, x, r);
  const std::vector<Channel>& colourChannels = scatter.colourChannels();
  const ztScatterRows& rows = scatter.rows();
  const int pad = setup.kernelHalfSize;
  std::vector<const float*> values(colourChannels.size());
  std::vector<const float*> clipWeights(planes.clipWeight.size());
  const ztRevealBackground* reveal = shared && frame->reveal.active() ? &frame->reveal : nullptr;
  const std::unique_ptr<Row> layerRow = reveal ? reveal->emptyLayerRow() : nullptr;

  const Iop& image = *inputs.image;
  const bool counted = shared && block;
  const BlockGathers gathers(counted ? &frame->table : nullptr, image, y - pad, y + lines + pad);
  // Source row yy of the table: the opening's, or one derived on the spot.
  std::shared_ptr<const float[]> held;
  std::optional<Row> tableRow;
  bool fromTable = false;
  auto sourceRow = [&](int yy) {
    const int ry = clampedSourceRow(image, yy);
    fromTable = shared && frame->table.covers(ry, x - pad, r + pad, spread);
    if (fromTable) {
      const Box& span = frame->table.requestedBox();
      tableRow.emplace(span.x(), span.r());
      held = frame->table.lend(ry, counted, *tableRow);
    } else {
      tableRow.emplace(x - pad, r + pad);
      fillSpreadRow(setup, inputs, plan, ry, x - pad, r + pad, planes, *tableRow);
    }
    for (std::size_t c = 0; c < values.size(); ++c) values[c] = (*tableRow)[colourChannels[c]];
    return sourceView(*tableRow, planes, yy, x - pad, r + pad, values, clipWeights);
  };

  // Revealed layers add to lines that their own pixels leave alone.
  if (shared && !reveal && gathersOnlyInFocusPixels(*frame, rows, spread, counted)) {
    for (int line = 0; line < lines; ++line) {
      const ztScatterSource source = sourceRow(y + line);
      for (const ztScatterGroup& group : scatter.groups())
        compositeInFocusPixels(rows, source, group, outputRows(target, line, group, colourChannels).data());
    }
    return;
  }

  for (int yy = y - pad; yy < y + lines + pad; ++yy) {
    scatter.scatter(sourceRow(yy));
    if (reveal && fromTable)
      reveal->forEachLayer(clampedSourceRow(image, yy), *layerRow, [&](const Row& layer) {
        for (std::size_t c = 0; c < values.size(); ++c) values[c] = layer[colourChannels[c]];
        scatter.scatter(sourceView(layer, planes, yy, x - pad, r + pad, values, clipWeights));
      });
  }
  scatter.composite(target);
}

}  // namespace

void layeredDefocus(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, ztFlatDefocusFrame* frame, int y,
                    int x, int r, const ChannelSet& channels, Row& out) {
  copyInputRow(*inputs.image, y, x, r, channels, out);
  ChannelSet spread = channels;
  spread &= setup.processChannels;
  if (spread.empty() || x >= r) return;

  if (frame && frame->blocks.serves(y, x, r, spread)) {
    frame->blocks.deliver(y, out, [&](int first, int lines, const ztLineTarget& target) {
      defocusLines(setup, inputs, frame, true, first, lines, x, r, spread, target);
    });
    return;
  }
  defocusLines(setup, inputs, frame, false, y, 1, x, r, spread, [&](int, Channel z) { return out.writable(z); });
}
