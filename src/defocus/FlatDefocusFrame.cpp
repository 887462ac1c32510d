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

// Every source pixel the requested rows can gather: the requested part of the
// node's box, padded, over clamped source rows.
Box tableArea(const ztSorvel& node) {
  Box rows = node.requestedBox();
  if (rows.empty()) rows = node.info().box();
  rows.intersect(node.info().box());
  const int pad = node.kernelHalfSize;
  const Iop& image = *node.input(ztSorvel::kInputImage);
  return Box(rows.x() - pad, clampedSourceRow(image, rows.y() - pad), rows.r() + pad,
             clampedSourceRow(image, rows.t() - 1 + pad) + 1);
}

}  // namespace

void ztFlatDefocusFrame::prepare(const ztSorvel& node) {
  prepared = false;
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
  prepared = true;
}
