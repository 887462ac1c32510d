#include <vector>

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

void ztSorvel::prepareDeepDefocus() {
  const int type = settings.outputType;
  const bool deep = settings.hasDeepInput && (type == kDefocusedImage || type == kLensBloom) && !kernelBank.empty();
  if (!deep) {
    deepDefocusFrame.forget();
    return;
  }
  // The regions the row engine asks for.
  std::vector<int> regions;
  if (!settings.integrateFrontAndBackSeperately) {
    regions.push_back(kDeepAllSamples);
  } else {
    if (settings.focusOutput != kFocusBack) regions.push_back(kDeepFrontSamples);
    if (settings.focusOutput != kFocusFront) regions.push_back(kDeepBackSamples);
  }
  deepDefocusFrame.prepare(defocusSetup(), deepDefocusInputs(), sharedRows(), info().channels(), regions);
}

void ztSorvel::deepDefocus(int y, int x, int r, const ChannelSet& channels, Row& out, int region) {
  if (opened() && deepDefocusFrame.serves(region, y, x, r, channels)) {
    deepDefocusFrame.deliver(region, y, x, r, channels, out);
    return;
  }
  if (opened() && deepDefocusFrame.spreadsStray(region, channels)) {
    deepDefocusFrame.deliverStray(region, y, x, r, channels, out);
    return;
  }
  deepDefocusRow(defocusSetup(), deepDefocusInputs(), y, x, r, channels, out, region);
}

void ztSorvel::deepDepthVisualization(int y, int x, int r, const ChannelSet& channels, Row& out) {
  ztDeepVisualizationSetup setup{lens, focalDistanceView(), settings.depthChannel, ChannelSet()};
  deep_in_channels(setup.deepChannels);
  deepDepthVisualizationRow(setup, input0(), dynamic_cast<DeepOp*>(node_input(kInputDeep)), y, x, r, channels, out);
}
