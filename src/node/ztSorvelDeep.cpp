#include "deep/DeepDefocus.h"
#include "deep/DeepDepthVisualization.h"
#include "lens/FocalDistanceVisualization.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

ztDeepDefocusInputs ztSorvel::deepDefocusInputs() const {
  ztDeepDefocusInputs inputs;
  static_cast<ztDefocusInputs&>(inputs) = defocusInputs();
  inputs.deep = dynamic_cast<DeepOp*>(node_input(kInputDeep));
  return inputs;
}

void ztSorvel::deepDefocus(int y, int x, int r, const ChannelSet& channels, Row& out, int region) {
  deepDefocusRow(defocusSetup(), deepDefocusInputs(), y, x, r, channels, out, region);
}

void ztSorvel::deepDepthVisualization(int y, int x, int r, const ChannelSet& channels, Row& out) {
  ztDeepVisualizationSetup setup{lens, focalDistanceView(), settings.depthChannel, ChannelSet()};
  deep_in_channels(setup.deepChannels);
  deepDepthVisualizationRow(setup, input0(), dynamic_cast<DeepOp*>(node_input(kInputDeep)), y, x, r, channels, out);
}
