/*
 * Collects the knobs, lens, kernels and mattes into one ztDefocusSetup, which the flat and the
 * deep engine both take. prepareFlatDefocus hands it to the frame that the rows of an opening
 * share, and defocus uses that frame when there is one. A row that finds none builds the setup for
 * itself and passes no frame.
 */
#include "defocus/KernelConvolution.h"
#include "defocus/LayeredDefocus.h"
#include "node/ztSorvel.h"
#include "node/ztSorvelEngines.h"

using namespace DD::Image;

// Has to run after validation and, for the kernels, after initialize(), whose results it passes
// on; a setup made earlier would carry the previous kernel size.
ztDefocusSetup ztSorvel::defocusSetup() const {
  const ztSorvelSettings& s = settings;
  ztDefocusSetup setup;
  setup.lens = lens;
  setup.kernelBank = kernelBank;
  setup.sliceDepths = correctiveSliceDepths;
  // A count below 1 still gives the single slice every pixel falls into.
  setup.slices = std::max(1, s.correctiveSlices);
  setup.focusOutput = s.focusOutput;
  setup.outputType = s.outputType;
  setup.bloomMatte = {hasBloomMatte, s.bloomMatteChannel};
  setup.defocusMatte = {hasDefocusMatte, s.defocusMatteChannel};
  setup.chromaticMatte = {hasChromaticMatte, s.chromicAberrationMatteChannel};
  setup.matteChannels = matteChannels;
  setup.bloom = {s.bloom, s.bloomCurvature, s.bloomThreshold};
  setup.chromatic = {s.kChrAbb, {s.kChrAbbOff[0], s.kChrAbbOff[1], s.kChrAbbOff[2]}};
  setup.processChannels = s.processChannels;
  setup.kernelSize = kernelSize;
  setup.kernelHalfSize = kernelHalfSize;
  // Points into the node's engines, so the setup must not outlive the node.
  setup.scratch = &engines_->scratch;
  setup.format = format();
  setup.depthChannel = s.depthChannel;
  // Edges drawn as a lens draws them reveal the background their own way;
  // revealBackground alone keeps its mirror.
  setup.revealBackground = s.revealBackground || s.lensEdges;
  setup.hiddenFill = s.lensEdges ? ztHiddenFill::PullPush : ztHiddenFill::Mirror;
  setup.splitMixedPixels = s.lensEdges;
  setup.field = fieldBokeh();
  setup.scatterIsa = scatterIsa_;
  return setup;
}

ztFieldBokeh ztSorvel::fieldBokeh() const {
  const ztSorvelSettings& s = settings;
  return {s.kCatEye,       s.kCatEyeOnset, s.kCatEyeSize, s.kSwirl, s.kCatEyeDarken, {s.kOpticalCentre[0], s.kOpticalCentre[1]},
          s.kBreathing};
}

ztDefocusInputs ztSorvel::defocusInputs() const { return {input(kInputImage), input(kInputMattes)}; }

void ztSorvel::prepareFlatDefocus() {
  const int type = settings.outputType;
  // Deep input has a frame of its own, and the three output types ruled out here spread no pixels.
  const bool flat = !settings.hasDeepInput && type != kFocalDistanceVisualization && type != kFilterShape &&
                    type != kFocusMatte && !kernelBank.empty();
  if (!flat) {
    engines_->flat.forget();
    return;
  }
  engines_->flat.prepare(defocusSetup(), defocusInputs(), sharedRows(), info().channels());
}

Box ztSorvel::sharedRows() const {
  // The requested part of the node's box.
  Box rows = requestedBox();
  // With nothing requested the whole box is prepared, rather than no rows at all.
  if (rows.empty()) rows = info().box();
  // A request may reach beyond the box: rows 0 to 1200 of a box 1080 high become 0 to 1080.
  rows.intersect(info().box());
  return rows;
}

void ztSorvel::defocus(int y, int x, int r, const ChannelSet& channels, Row& out) {
  ztFlatDefocusFrame& frame = engines_->flat;
  // Rows asked for while the node is not open take the slower way below, even if a frame is still
  // marked prepared.
  if (frame.prepared && opened()) {
    layeredDefocus(frame.setup, frame.inputs, &frame, y, x, r, channels, out);
    return;
  }
  layeredDefocus(defocusSetup(), defocusInputs(), nullptr, y, x, r, channels, out);
}

void ztSorvel::convole(const int& vignetteX, const int& vignetteY, const int& outX, const int& outY, const int& outR,
                       const int& srcX, const int& srcY, const float& blurSize, const unsigned long& sliceIndex,
                       const float& weight, float* pixelValues, std::vector<std::vector<float*>>& colourAccum,
                       std::vector<std::vector<float*>>& weightAccum, const ChannelSet& channels, float& bloomMatte,
                       float& chromaticMatte) {
  // A full setup is made on each call, which suits a single pixel better than a loop over a frame.
  kernelConvolution(defocusSetup(), vignetteX, vignetteY, outX, outY, outR, srcX, srcY, blurSize, sliceIndex, weight,
                    pixelValues, colourAccum, weightAccum, channels, bloomMatte, chromaticMatte);
}
