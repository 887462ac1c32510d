#include "defocus/FlatDefocusFrame.h"

#include "defocus/SourceRows.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

namespace {

bool defocusesFlatInput(const ztSorvel& node) {
  const int type = node.settings.outputType;
  return !node.settings.hasDeepInput && type != kFocalDistanceVisualization && type != kFilterShape &&
         type != kFocusMatte && !node.kernelBank.empty();
}

// The requested part of the node's box.
Box outputArea(const ztSorvel& node) {
  Box rows = node.requestedBox();
  if (rows.empty()) rows = node.info().box();
  rows.intersect(node.info().box());
  return rows;
}

// Every source pixel the requested rows can gather: the output area, padded,
// over clamped source rows.
Box tableArea(const ztSorvel& node) {
  const Box rows = outputArea(node);
  const int pad = node.kernelHalfSize;
  const Iop& image = *node.input(ztSorvel::kInputImage);
  return Box(rows.x() - pad, clampedSourceRow(image, rows.y() - pad), rows.r() + pad,
             clampedSourceRow(image, rows.t() - 1 + pad) + 1);
}

}  // namespace

void ztFlatDefocusFrame::prepare(const ztSorvel& node) {
  prepared = false;
  blocks.prepare(Box(), ChannelSet());
  if (!defocusesFlatInput(node)) {
    table.invalidate();
    return;
  }
  const ChannelSet& process = node.settings.processChannels;
  const ChannelSet values = process.all() ? node.info().channels() : process;
  plan = makeSpreadPlan(node, values);
  const Box area = tableArea(node);
  if (area.empty()) return;
  table.prepare(area, spreadPlanes(values, node.settings.kChrAbb != 0.0f));
  blocks.prepare(outputArea(node), values);
  prepared = true;
}
