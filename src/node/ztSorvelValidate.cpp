#include "lens/LensDerivation.h"
#include "node/ztSorvel.h"
#include "node/ztSorvelEngines.h"

using namespace DD::Image;

namespace {

Iop* connectedImage(const Op& node, int input) { return dynamic_cast<Iop*>(node.node_input(input)); }

DeepOp* connectedDeep(const Op& node) { return dynamic_cast<DeepOp*>(node.node_input(ztSorvel::kInputDeep)); }

// The panel's focus and lens values.
ztLens panelLens(const ztSorvelSettings& s) {
  ztLens lens;
  lens.focalPlane = s.focalPlane;
  lens.focusRegionSize = s.focusRegionSize;
  lens.focusRegionFalloff = s.focusRegionFalloff;
  lens.multiplier = s.multiplier;
  lens.frontmultiplier = s.frontmultiplier;
  lens.backmultiplier = s.backmultiplier;
  lens.depthStyle = s.depthStyle;
  lens.realWorldLens = s.realWorldLens;
  lens.worldScale = s.worldScale;
  lens.worldScaleMultiplier = s.worldScaleMultiplier;
  lens.focalLength = s.focalLength;
  lens.fStop = s.fStop;
  lens.apertureWidth = s.apertureWidth;
  lens.apertureHeight = s.apertureHeight;
  return lens;
}

// A connected camera's lens replaces the panel's for the frame, never in the
// knobs: its values are already in the units the lens holds (mm, and scene
// units for the focus distance).
void useCameraLens(const CameraOp& camera, ztLens& lens) {
  lens.focalPlane = static_cast<float>(camera.focal_point());
  lens.focalLength = static_cast<float>(camera.focal_length());
  lens.fStop = static_cast<float>(camera.fstop());
  lens.apertureWidth = static_cast<float>(camera.film_width());
  lens.apertureHeight = static_cast<float>(camera.film_height());
}

void clearMatteFlags(ztSorvel& node) {
  node.hasBloomMatte = node.hasDefocusMatte = node.hasChromaticMatte = false;
  node.matteChannels.clear();
}

void addMatte(ztSorvel& node, Channel z, bool& flag) {
  if (z == Chan_Black) return;
  node.matteChannels += z;
  flag = true;
}

void setMatteFlags(ztSorvel& node) {
  const ztSorvelSettings& s = node.settings;
  addMatte(node, s.bloomMatteChannel, node.hasBloomMatte);
  addMatte(node, s.defocusMatteChannel, node.hasDefocusMatte);
  addMatte(node, s.chromicAberrationMatteChannel, node.hasChromaticMatte);
}

void deriveFocusAndLensValues(ztSorvel& node, const CameraOp* camera) {
  const ztSorvelSettings& s = node.settings;
  ztLens lens = panelLens(s);
  if (camera) useCameraLens(*camera, lens);
  // The film back spans the full-size frame: at a proxy scale the blur
  // shrinks once, by proxyScale, not again through pixelsPerMm.
  deriveLens(lens, node.info().full_size_format(), static_cast<float>(node.uiContext()[0]));
  node.lens = lens;
  const ztSliceControls slices{s.correctiveSlices, s.overrideNearAndFarForSlices,
                               {s.depthSlicesNearAndFar[0], s.depthSlicesNearAndFar[1]}};
  node.correctiveSliceDepths = correctiveSliceDepths(lens, slices);
}

// Kernels never outlive the settings they were built from.
void emptyKernels(ztSorvel& node) {
  node.heroKernel.clear();
  node.kernelBank.clear();
}

void resetKernels(ztSorvel& node) {
  node.largestBlurFound = -1;
  node.kernelSize = node.settings.max_kernelsize;
  node.kernelHalfSize = node.settings.max_kernelsize / 2;
  emptyKernels(node);
}

}  // namespace

void ztSorvel::_validate(bool forReal) {
  clearMatteFlags(*this);
  // Reported, but validation goes on so the output's information stays right.
  if (!node_input(kInputKernel) && settings.kernelType == kKernelInput) error("No input kernel connected!");
  auto* camera = dynamic_cast<CameraOp*>(node_input(kInputCamera));
  if (camera) camera->validate(forReal);
  copy_info();
  for (int input : {kInputImage, kInputKernel})
    if (Op* op = node_input(input)) op->validate(forReal);
  if (Op* mattes = node_input(kInputMattes)) {
    mattes->validate(forReal);
    setMatteFlags(*this);
  }
  settings.hasDeepInput = false;
  if (DeepOp* deep = connectedDeep(*this)) {
    settings.hasDeepInput = true;
    deep->validate(true);
  }
  if (settings.expandBBoxToMaxKernelSize) {
    const int k = settings.max_kernelsize;
    info_.clipmove(-(k / 2), -(k / 2), (k - 1) / 2, (k - 1) / 2);
  }
  if (forReal) deriveFocusAndLensValues(*this, camera);
  resetKernels(*this);
}

void ztSorvel::_request(int x, int y, int r, int t, const ChannelSet& channels, int count) {
  settings.processChannels = settings.sorvelChannels.all() ? channels : settings.sorvelChannels;
  // "Every channel" asked of the node means the channels it has: a kernel
  // plane for each of the 1023 possible numbers would not fit in memory.
  if (settings.processChannels.all()) settings.processChannels = info_.channels();
  ChannelSet inputChannels = channels;
  in_channels(inputChannels);
  const int h = kernelHalfSize;
  const Box padded(x - h, y - h, r + h, t + h);
  if (Iop* input = connectedImage(*this, kInputImage)) input->request(padded, inputChannels, count);
  if (Iop* kernel = connectedImage(*this, kInputKernel))
    kernel->request(kernel->info().box(), settings.processChannels, count);
  if (Iop* mattes = connectedImage(*this, kInputMattes)) mattes->request(padded, matteChannels, count);
  DeepOp* deep = connectedDeep(*this);
  if (deep && settings.hasDeepInput) {
    ChannelSet deepChannels = channels;
    deep_in_channels(deepChannels);
    if (!deep->realValid()) deep->validate(true);
    deepChannels &= deep->deepInfo().channels();
    deep->deepRequest(padded, deepChannels, count);
  }
  emptyKernels(*this);
}

void ztSorvel::_open() {
  initialize();
  prepareFlatDefocus();
  prepareDeepDefocus();
}

void ztSorvel::close() {
  Iop::close();
  // The spread table is an operator of the node's own, outside its inputs.
  engines_->flat.table.close();
  engines_->deep.forget();
  engines_->scratch.clear();
}
