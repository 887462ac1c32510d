/*
 * Runs the defocus and the depth views of a deep input. prepareDeepDefocus sets up an opening's
 * tables for the regions its rows will ask for; a row then tries those tables, next a table of its
 * own, and last the plain per-sample row, and counts the path it took.
 */
#include <vector>

#include "deep/DeepDefocus.h"
#include "deep/DeepDepthVisualization.h"
#include "lens/FocalDistanceVisualization.h"
#include "node/ztSorvel.h"
#include "node/ztSorvelEngines.h"

using namespace DD::Image;

ztDeepDefocusInputs ztSorvel::deepDefocusInputs() const {
  ztDeepDefocusInputs inputs;
  // Fills the base part of the struct, which the flat defocus uses too; deep is set separately.
  static_cast<ztDefocusInputs&>(inputs) = defocusInputs();
  inputs.deep = dynamic_cast<DeepOp*>(node_input(kInputDeep));
  return inputs;
}

void ztSorvel::prepareDeepDefocus() {
  const int type = settings.outputType;
  const bool deep = settings.hasDeepInput && (type == kDefocusedImage || type == kLensBloom) && !kernelBank.empty();
  if (!deep) {
    // Keeps rows from being served out of an earlier opening's tables.
    engines_->deep.forget();
    return;
  }
  // The regions the row engine asks for.
  std::vector<int> regions;
  if (!settings.integrateFrontAndBackSeperately) {
    regions.push_back(kDeepAllSamples);
  } else {
    // kFocusBoth passes both tests and so prepares two regions.
    if (settings.focusOutput != kFocusBack) regions.push_back(kDeepFrontSamples);
    if (settings.focusOutput != kFocusFront) regions.push_back(kDeepBackSamples);
  }
  engines_->deep.prepare(defocusSetup(), deepDefocusInputs(), sharedRows(), info().channels(), regions);
}

void ztSorvel::deepDefocus(int y, int x, int r, const ChannelSet& channels, Row& out, int region) {
  ztDeepDefocusFrame& frame = engines_->deep;
  if (opened() && frame.serves(region, y, x, r, channels)) {
    ++engines_->deepRowsPrepared;
    frame.deliver(region, y, x, r, channels, out);
    return;
  }
  if (opened() && frame.spreadsStray(region, channels)) {
    ++engines_->deepRowsStray;
    frame.deliverStray(region, y, x, r, channels, out);
    return;
  }
  ++engines_->deepRowsPlain;
  // Needs no prepared frame, at the cost of building setup and inputs anew for the row.
  deepDefocusRow(defocusSetup(), deepDefocusInputs(), y, x, r, channels, out, region);
}

void ztSorvel::deepDepthVisualization(int y, int x, int r, const ChannelSet& channels, Row& out) {
  ztDeepVisualizationSetup setup{lens, focalDistanceView(), settings.depthChannel, ChannelSet()};
  deep_in_channels(setup.deepChannels);
  deepDepthVisualizationRow(setup, input0(), dynamic_cast<DeepOp*>(node_input(kInputDeep)), y, x, r, channels, out);
}
