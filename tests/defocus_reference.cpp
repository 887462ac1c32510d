/*
 * Computes one output row by scattering: the input row is copied first, then each source pixel
 * within kernelHalfSize is turned into a depth, a slice and a blur, and convolved into per-slice
 * colour and weight rows. Once the source pixels are done, the slices are composited over the
 * copied row. The node's defocusSetup, slice depths and matte flags are read as they stand, so the
 * node has to be prepared before the call.
 */
#include "defocus_reference.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "defocus/KernelConvolution.h"
#include "defocus/PixelClip.h"
#include "lens/BlurForDepth.h"
#include "reference_slice_rows.h"

using namespace DD::Image;

namespace {

// Entries at or below d, less one; a depth below the first entry goes to 0.
int sliceOf(const std::vector<float>& depths, int slices, float d) {
  if (slices == 1) return 0;
  int atOrBelow = 0;
  for (float depth : depths)
    if (depth <= d) ++atOrBelow;
  // With depths 10, 20, 30, a d of 25 counts two entries and gives slice 1; a d of 5 counts none,
  // and the max turns -1 into 0.
  return std::max(atOrBelow - 1, 0);
}

bool spreads(int focusOutput, int region) {
  if (focusOutput == kFocusFront) return region == kRegionFront;
  // Anything that isn't front counts as back here, kRegionNone included, so the two outputs split
  // the pixels without overlap.
  if (focusOutput == kFocusBack) return region != kRegionFront;
  return true;
}

}  // namespace

void referenceDefocus(ztSorvel& node, int y, int x, int r, const ChannelSet& channels, Row& out) {
  const ztSorvelSettings& s = node.settings;
  Iop& image = *node.input(0);
  Row passThrough(x, r);
  passThrough.get(image, y, x, r, channels);
  out.copy(passThrough, channels, x, r);

  const ztDefocusSetup setup = node.defocusSetup();
  const int slices = std::max(1, s.correctiveSlices);
  ReferenceSliceRows rows = makeReferenceSliceRows(s.processChannels, slices, x, r);
  const int pad = node.kernelHalfSize;
  const int formatWidth = node.format().r() - node.format().x();
  // In a format 100 wide, columns -5 to -1 read depth column 0 and column 104 reads 99.
  auto depthColumn = [&](int xx) { return std::max(0, std::min(xx, formatWidth - 1)); };
  // The depth fetch also covers the clamped columns when the span lies beyond the format.
  const int depthX = std::min(x - pad, depthColumn(x - pad)), depthR = std::max(r + pad, depthColumn(r + pad - 1) + 1);
  float pixelValues[kChannelCount] = {};

  // Float sums depend on the order of addition, so changing this traversal can change the last
  // bits of the result.
  for (int yy = y - pad; yy <= y + pad; ++yy) {
    const int ry = std::max(image.y(), std::min(yy, image.t()));
    Row source(x - pad, r + pad), depth(depthX, depthR), mattes(x - pad, r + pad);
    source.get(image, ry, x - pad, r + pad, channels);
    depth.get(image, ry, depthX, depthR, ChannelSet(s.depthChannel));
    if (!node.matteChannels.empty()) mattes.get(*node.input(4), ry, x - pad, r + pad, node.matteChannels);
    for (int xx = x - pad; xx < r + pad; ++xx) {
      for (Channel z : channels) pixelValues[z] = source[z][xx];
      const int dx = depthColumn(xx);
      float bloomMatte = node.hasBloomMatte ? mattes[s.bloomMatteChannel][xx] : 1.0f;
      const float defocusMatte = node.hasDefocusMatte ? mattes[s.defocusMatteChannel][xx] : 1.0f;
      float chromaticMatte = node.hasChromaticMatte ? mattes[s.chromicAberrationMatteChannel][xx] : 1.0f;

      float d = normalizeDepth(node.lens, depth[s.depthChannel][dx]);
      if (!node.lens.realWorldLens) d = std::min(node.lens.focusFar, std::max(node.lens.focusNear, d));
      const unsigned long slice = sliceOf(node.correctiveSliceDepths, slices, d);
      int region = kRegionNone;
      float blur = blurForDepth(node.lens, d, true, static_cast<float>(node.kernelSize), region);
      // A matte of 0.05 on a blur of 8 gives 0.4, raised to 1, so a masked pixel still adds its
      // own colour and weight.
      blur = std::max(1.0f, blur * defocusMatte);
      if (!spreads(s.focusOutput, region)) continue;
      kernelConvolution(setup, dx, ry, x, y, r, xx, yy, blur, slice, 1.0f, pixelValues, rows.colourAccum,
                        rows.weightAccum, channels, bloomMatte, chromaticMatte,
                        pixelClip(setup, dx, ry, blur, region), pixelBreathing(setup, dx, ry, blur, region));
    }
  }

  // Channels outside processChannels keep the input copied at the start.
  for (Channel z : channels)
    if (s.processChannels.contains(z)) compositeReferenceSlices(rows, slices, z, x, r, out.writable(z));
}
