#include "defocus/LayeredDefocus.h"

#include <memory>
#include <optional>
#include <vector>

#include "defocus/CopyInputRow.h"
#include "defocus/LineScatter.h"
#include "defocus/RowBlocks.h"
#include "defocus/RowScatter.h"
#include "defocus/SourcePixel.h"
#include "defocus/SourceRows.h"

using namespace DD::Image;

namespace {

// Table row `row` as the scatter reads it over source columns [from, to).
ztScatterSource sourceView(const Row& row, const ztSpreadPlanes& planes, int yy, int from, int to,
                           const std::vector<const float*>& values) {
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
  source.values = values.data();
  return source;
}

// Defocuses `lines` output rows from row y over [x, r) in one walk over the
// source rows they gather, each into its own accumulators, and composites
// each line's slices into `target`.
void defocusLines(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, ztFlatDefocusFrame* frame, int y,
                  int lines, int x, int r, const ChannelSet& spread, const ztLineTarget& target) {
  // Rows of an opening share the plan and the cached table; anything else
  // (a row asked for outside what was requested, or before opening) derives
  // its own, with the same values.
  const bool shared = frame && frame->plan.channels.contains(spread);
  ztSpreadPlan ownPlan;
  if (!shared) ownPlan = makeSpreadPlan(setup, spread);
  const ztSpreadPlan& plan = shared ? frame->plan : ownPlan;
  const ztSpreadPlanes planes = shared ? frame->table.planes() : spreadPlanes(spread, setup.chromatic.amount != 0.0f);
  std::optional<Interest> tableInterest;
  if (shared) tableInterest.emplace(frame->table, planes.all(), false, nullptr, 1.0);

  ztLineScatter scatter(plan, setup, spread, y, lines, x, r);
  const std::vector<Channel>& colourChannels = scatter.colourChannels();
  const int pad = setup.kernelHalfSize;
  std::vector<const float*> values(colourChannels.size());
  const ztRevealBackground* reveal = shared && frame->reveal.active() ? &frame->reveal : nullptr;
  const std::unique_ptr<Row> layerRow = reveal ? reveal->emptyLayerRow() : nullptr;

  const Iop& image = *inputs.image;
  for (int yy = y - pad; yy < y + lines + pad; ++yy) {
    const int ry = clampedSourceRow(image, yy);
    const bool cached = shared && frame->table.covers(ry, x - pad, r + pad, spread);
    const int from = cached ? frame->table.requestedBox().x() : x - pad;
    const int to = cached ? frame->table.requestedBox().r() : r + pad;
    Row tableRow(from, to);
    if (cached)
      tableRow.get(frame->table, ry, from, to, planes.all());
    else
      fillSpreadRow(setup, inputs, ry, x - pad, r + pad, planes, tableRow);
    for (std::size_t c = 0; c < values.size(); ++c) values[c] = tableRow[colourChannels[c]];
    scatter.scatter(sourceView(tableRow, planes, yy, x - pad, r + pad, values));
    if (reveal && cached)
      reveal->forEachLayer(ry, *layerRow, [&](const Row& layer) {
        for (std::size_t c = 0; c < values.size(); ++c) values[c] = layer[colourChannels[c]];
        scatter.scatter(sourceView(layer, planes, yy, x - pad, r + pad, values));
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
      defocusLines(setup, inputs, frame, first, lines, x, r, spread, target);
    });
    return;
  }
  defocusLines(setup, inputs, frame, y, 1, x, r, spread, [&](int, Channel z) { return out.writable(z); });
}
