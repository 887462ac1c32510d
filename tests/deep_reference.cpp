/*
 * Computes the deep defocus of one row by direct, unoptimised steps, to be compared with the
 * node's own result. A row is rendered in one pass, or in a front and a back pass laid over each
 * other. A pass gathers the source rows within the kernel's reach, merges each pixel's overlapping
 * samples, spreads them and the leftover transparency into shared slice accumulators, and
 * composites the slices at the end. The node must be prepared first, since its settings, lens,
 * slice depths and kernel size are read here.
 */
#include "deep_reference.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "defocus/KernelConvolution.h"
#include "defocus/PixelClip.h"
#include "host/DeepOp.h"
#include "lens/BlurForDepth.h"
#include "reference_slice_rows.h"

using namespace DD::Image;

namespace {

// ---- The sample merge, recursive as stated ----

void emit(const ChannelSet& channels, const DeepPixel& pixel, std::size_t i, float front, float back, float share,
          DeepOutPixel& out) {
  // Values are appended in the channel set's order, which the defocus later relies on when it
  // indexes merged samples by channel number. The share scales alpha along with colour; depths are
  // replaced, not scaled.
  for (Channel z : channels) {
    if (z == Chan_DeepFront || z == Chan_Z)
      out.push_back(front);
    else if (z == Chan_DeepBack)
      out.push_back(back);
    else
      out.push_back(share * pixel.getOrderedSample(i, z));
  }
}

// Emits sample s and whatever nests in it, and returns the back depth reached. The index is shared
// with the caller and moves down past the nested samples, so they are not emitted twice.
float addSample(const ChannelSet& channels, const DeepPixel& pixel, DeepOutPixel& out, std::size_t& index) {
  const std::size_t s = index;
  const float f = pixel.getOrderedSample(s, Chan_DeepFront);
  const float b = pixel.getOrderedSample(s, Chan_DeepBack);
  const float thickness = b - f;
  if (1e-6f > thickness || s == 0) {
    emit(channels, pixel, s, f, b, 1.0f, out);
    return b;
  }
  const float nextFront = pixel.getOrderedSample(s - 1, Chan_DeepFront);
  if (b <= nextFront || std::isnan(b) || std::isnan(nextFront)) {
    emit(channels, pixel, s, f, b, 1.0f, out);
    return b;
  }
  // A sample from 0 to 10 with another from 4 to 6 inside gives 0 to 4 at share 0.4, the inner one
  // whole, then 6 to 10 at share 0.4. The overlapped stretch goes to the inner sample alone.
  emit(channels, pixel, s, f, nextFront, (nextFront - f) / thickness, out);
  --index;
  const float e = addSample(channels, pixel, out, index);
  // Nothing is left to emit when the nested samples reach as far back as this one.
  if (b > e) emit(channels, pixel, s, e, b, (b - e) / thickness, out);
  return b;
}

// ---- The defocus ----

// The first entry greater than d, less one: a NaN finds none and lands in the
// last slice, a negative depth in slice 0.
unsigned long sliceOf(const std::vector<float>& depths, int slices, float d) {
  if (slices == 1) return 0;
  int firstGreater = 0;
  while (firstGreater < static_cast<int>(depths.size()) && !(depths[firstGreater] > d)) ++firstGreater;
  // With depths 10, 20, 30 and three slices, 25 finds entry 2 and lands in slice 1, while 5 finds
  // entry 0 and is raised from -1 to 0.
  return static_cast<unsigned long>(std::min(std::max(firstGreater - 1, 0), slices - 1));
}

float focusClamp(const ztLens& lens, float d) {
  // A NaN has to leave before the clamp: std::max would turn it into focusNear and move it out of
  // the last slice.
  if (lens.realWorldLens || std::isnan(d)) return d;
  return std::min(lens.focusFar, std::max(lens.focusNear, d));
}

}  // namespace

void referenceCombineSamples(const ChannelSet& channels, const DeepPixel& pixel, DeepOutPixel& out) {
  // Without samples the unsigned count less one would wrap round to a huge index.
  if (pixel.getSampleCount() == 0) return;
  std::size_t index = pixel.getSampleCount() - 1;
  for (;;) {
    addSample(channels, pixel, out, index);
    if (index == 0) return;
    --index;
  }
}

// Region 0 takes in all samples; another value keeps those whose blur falls in that region. The
// output starts as the flat input, so channels that are not processed pass through.
void referenceDeepDefocus(ztSorvel& node, int y, int x, int r, const ChannelSet& channels, Row& out, int region) {
  const ztSorvelSettings& s = node.settings;
  const ztLens& lens = node.lens;
  Iop& image = *node.input(0);
  Row passThrough(x, r);
  passThrough.get(image, y, x, r, channels);
  out.copy(passThrough, channels, x, r);
  if (x >= r) return;

  ChannelSet work = channels;
  work &= s.processChannels;
  // Alpha is needed for the sample weights even when the caller did not ask for it.
  work += Chan_Alpha;
  const int slices = std::max(1, s.correctiveSlices);
  ReferenceSliceRows rows = makeReferenceSliceRows(s.processChannels, slices, x, r);
  const int W = node.format().r() - node.format().x();
  const int H = node.format().t() - node.format().y();
  auto* deep = dynamic_cast<DeepOp*>(node.node_input(3));

  // The background lies at the largest finite float, which the clamp pulls in to focusFar unless
  // the lens is a real-world one.
  const float backgroundDepth = focusClamp(lens, 3.4028235e38f);
  const unsigned long backgroundSlice = sliceOf(node.correctiveSliceDepths, slices, backgroundDepth);
  int backgroundRegion;
  float backgroundBlur =
      blurForDepth(lens, backgroundDepth, false, static_cast<float>(node.kernelSize), backgroundRegion);
  if (backgroundBlur < 1.0f) backgroundBlur = 1.0f;

  const int pad = node.kernelHalfSize;
  const ztDefocusSetup setup = node.defocusSetup();
  float pixelValues[kChannelCount] = {};
  if (deep && W >= 1 && H >= 1) {
    ChannelSet request = deep->deepInfo().channels();
    request &= work;
    request -= Chan_Z;
    request += Chan_Alpha;
    request += Chan_DeepFront;
    request += Chan_DeepBack;
    auto column = [&](int xx) { return std::max(0, std::min(xx, W - 1)); };
    for (int yy = y - pad; yy <= y + pad; ++yy) {
      const int ry = std::max(0, std::min(yy, H - 1));
      const int c0 = column(x - pad), c1 = column(r + pad - 1);
      DeepPlane plane;
      // A row whose deep request fails adds neither colour nor weight.
      if (!deep->deepEngine(Box(c0, ry, c1 + 1, ry + 1), request, plane)) continue;
      // The range must hold the clamped columns as well as the requested ones: with W 40, x 52 and
      // pad 2, reading starts at column 39, not 50.
      const int from = std::min(x - pad, c0), to = std::max(r + pad, c1 + 1);
      Row source(from, to), mattes(x - pad, r + pad);
      source.get(image, ry, from, to, channels);
      if (!node.matteChannels.empty()) mattes.get(*node.input(4), ry, x - pad, r + pad, node.matteChannels);
      ChannelSet sampleSet = plane.channels();
      sampleSet &= work;
      const ChannelMap& map = plane.channelMap();
      const int n = plane.nChannels();

      for (int xx = x - pad; xx < r + pad; ++xx) {
        const int rx = column(xx);
        const Box& box = plane.box();
        if (rx < box.x() || rx >= box.r() || ry < box.y() || ry >= box.t()) continue;
        float bloomMatte = node.hasBloomMatte ? mattes[s.bloomMatteChannel][xx] : 1.0f;
        const float defocusMatte = node.hasDefocusMatte ? mattes[s.defocusMatteChannel][xx] : 1.0f;
        float chromaticMatte = node.hasChromaticMatte ? mattes[s.chromicAberrationMatteChannel][xx] : 1.0f;
        // Reloaded for each pixel, because the samples and the remainder overwrite it. Channels
        // the samples lack keep the flat value.
        for (Channel z : channels) pixelValues[z] = source[z][rx];

        DeepOutPixel merged;
        referenceCombineSamples(plane.channels(), plane.getPixel(ry, rx), merged);
        const std::size_t count = n == 0 ? 0 : merged.size() / n;
        float A = 0.0f;
        for (std::size_t i = 0; i < count; ++i) {
          auto value = [&](Channel z) { return map.chanNo(z) < 0 ? 0.0f : merged[i * n + map.chanNo(z)]; };
          float d = value(s.depthChannel == Chan_DeepBack ? Chan_DeepBack : Chan_DeepFront);
          const float a = value(Chan_Alpha);
          // Dividing by alpha undoes the premultiplication, as the weight brings alpha back in:
          // red 0.4 at alpha 0.5 becomes 0.8 and is spread with weight 0.5 when nothing lies in
          // front.
          for (Channel z : sampleSet) pixelValues[z] = value(z) / a;
          const float w = (1.0f - A) * a;
          d = focusClamp(lens, d);
          const unsigned long slice = sliceOf(node.correctiveSliceDepths, slices, d);
          int sampleRegion;
          float blur = blurForDepth(lens, d, false, static_cast<float>(node.kernelSize), sampleRegion);
          // The matte scales the blur after the region has been chosen, so it cannot move a sample
          // between front and back.
          blur = blur * defocusMatte;
          if (blur < 1.0f) blur = 1.0f;
          // Skipping before A grows means the sample hides nothing behind it, and its share ends
          // up in the remainder.
          if (region != 0 && region != sampleRegion) continue;
          kernelConvolution(setup, rx, ry, x, y, r, xx, yy, blur, slice, w, pixelValues, rows.colourAccum,
                            rows.weightAccum, channels, bloomMatte, chromaticMatte,
                            pixelClip(setup, rx, ry, blur, sampleRegion), pixelBreathing(setup, rx, ry, blur, sampleRegion));
          A = A + w;
          if (1.0f - A < 9.99999997e-07f) break;
        }
        // The transparency left over is spread as black at the background's blur, so it adds
        // weight without colour. Its bloom matte of 0 keeps it out of the bloom.
        if (A < 1.0f) {
          for (Channel z : channels) pixelValues[z] = 0.0f;
          float noBloom = 0.0f, noShiftMatte = 1.0f;
          kernelConvolution(setup, rx, ry, x, y, r, xx, yy, backgroundBlur, backgroundSlice, 1.0f - A, pixelValues,
                            rows.colourAccum, rows.weightAccum, channels, noBloom, noShiftMatte,
                            pixelClip(setup, rx, ry, backgroundBlur, backgroundRegion),
                            pixelBreathing(setup, rx, ry, backgroundBlur, backgroundRegion));
        }
      }
    }
  }

  // Compositing waits until all source pixels are in, since any of them may add to the same
  // accumulators.
  for (Channel z : channels)
    if (s.processChannels.contains(z)) compositeReferenceSlices(rows, slices, z, x, r, out.writable(z));
}

void referenceDeepRow(ztSorvel& node, int y, int x, int r, const ChannelSet& channels, Row& out) {
  const ztSorvelSettings& s = node.settings;
  Row passThrough(x, r);
  passThrough.get(*node.input(0), y, x, r, channels);
  out.copy(passThrough, channels, x, r);
  if (!s.integrateFrontAndBackSeperately) {
    referenceDeepDefocus(node, y, x, r, channels, out, 0);
    return;
  }
  // The front pass must carry alpha, because the blend below uses it to let the back through.
  ChannelSet withAlpha = channels;
  withAlpha += Chan_Alpha;
  Row front(x, r), back(x, r);
  if (s.focusOutput != 2) referenceDeepDefocus(node, y, x, r, withAlpha, front, 1);
  if (s.focusOutput != 1) referenceDeepDefocus(node, y, x, r, channels, back, 2);
  for (Channel z : channels) {
    if (!s.processChannels.contains(z)) continue;
    float* o = out.writable(z);
    for (int i = x; i < r; ++i) {
      const float a = front[Chan_Alpha][i];
      if (s.focusOutput == 1)
        o[i] = front[z][i];
      else if (s.focusOutput == 2)
        o[i] = back[z][i];
      else
        o[i] = front[z][i] + (1.0f - a) * back[z][i];
    }
  }
}
