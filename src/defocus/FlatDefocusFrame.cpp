#include "defocus/FlatDefocusFrame.h"

#include <algorithm>

#include "defocus/SourceRows.h"
#include "host/Thread.h"

using namespace DD::Image;

namespace {

// Every source pixel the requested rows can gather: the output area, padded,
// over clamped source rows.
Box tableArea(const Box& rows, int pad, const Iop& image) {
  return Box(rows.x() - pad, clampedSourceRow(image, rows.y() - pad), rows.r() + pad,
             clampedSourceRow(image, rows.t() - 1 + pad) + 1);
}

}  // namespace

void ztFlatDefocusFrame::forget() {
  prepared = false;
  blocks.prepare(Box(), ChannelSet());
  table.invalidate();
  reveal.clear();
}

void ztFlatDefocusFrame::prepare(const ztDefocusSetup& frameSetup, const ztDefocusInputs& frameInputs,
                                 const Box& outputArea, const ChannelSet& outputChannels) {
  prepared = false;
  blocks.prepare(Box(), ChannelSet());
  reveal.clear();
  setup = frameSetup;
  inputs = frameInputs;
  const ChannelSet& process = setup.processChannels;
  const ChannelSet values = process.all() ? outputChannels : process;
  plan = makeSpreadPlan(setup, values);
  const Box area = tableArea(outputArea, setup.kernelHalfSize, *inputs.image);
  if (area.empty()) return;
  table.prepare(setup, inputs, area, spreadPlanes(values, setup.chromatic.amount != 0.0f, setup.revealBackground));
  if (setup.revealBackground) reveal.prepare(table, std::max(1u, Thread::numCPUs));
  blocks.prepare(outputArea, values);
  prepared = true;
}
