/*
 * Adds one source pixel's light to one output line of one slice. For each kernel pass and channel
 * it finds the weight, the shifted centre and the kernel row crossing the line, then adds along
 * that row. Colour and weight accumulate over the same columns. The additions are unsynchronised,
 * so threads running at once need accumulator rows of their own.
 */
#include "defocus/KernelConvolution.h"

#include "defocus/BloomGain.h"
#include "defocus/ChromaticShift.h"
#include "defocus/KernelFootprint.h"
#include "kernels/KernelSelection.h"

using namespace DD::Image;

namespace {

// The channel count is tested first, since it guards the index in the second test.
bool hasPlane(const ztChannelFloatBuffer& kernel, Channel z) {
  return static_cast<std::size_t>(z) < kernel.channels.size() && kernel.channels[z].size() >= kernel.count;
}

// The clipped kernel's weights raised to keep the whole kernel's sum.
float clippedKernelGain(const ztChannelFloatBuffer& kernel, Channel z, const ztFieldClip& clip) {
  if (!clip.clips()) return 1.0f;
  const std::vector<float> rowSums = kernelRowSums(kernel.plane(z), kernel.width);
  return clipGain(rowSums.data(), kernel.width, kernel.half, clip);
}

}  // namespace

void kernelConvolution(const ztDefocusSetup& setup, int vignetteX, int vignetteY, int outX, int outY, int outR,
                       int srcX, int srcY, float blurSize, unsigned long sliceIndex, float weight,
                       const float* pixelValues, ztAccumulatorTable& colourAccum, ztAccumulatorTable& weightAccum,
                       const ChannelSet& channels, float bloomMatte, float chromaticMatte, const ztFieldClip& clip,
                       const ztFieldShift& breathing) {
  const std::span<const ztChannelFloatBuffer> bank = setup.kernelBank;
  if (bank.empty()) return;
  const float gain = bloomGain(setup.bloom, setup.format, vignetteX, vignetteY, bloomMatte);
  const bool bloomOnly = setup.outputType == kLensBloom;
  const ztKernelPasses passes = selectKernels(blurSize, weight, static_cast<int>(bank.size()));
  const ztChromaticAberration& aberration = setup.chromatic;

  for (int p = 0; p < passes.count; ++p) {
    const ztChannelFloatBuffer& kernel = bank[passes.pass[p].index];
    for (Channel z : channels) {
      if (!setup.processChannels.contains(z) || !hasPlane(kernel, z)) continue;
      // Darkening keeps the clipped light out of the colour, not out of the coverage.
      const float w = passes.pass[p].weight * clippedKernelGain(kernel, z, clip);
      // With half the kernel's sum clipped away the gain is 2: a pass weight of 0.5 gives w = 1,
      // so the coverage is kept, while the colour at 0.5 comes out half as bright.
      const float wColour = setup.field.darken ? passes.pass[p].weight : w;
      int X = srcX, Y = srcY;
      if (aberration.amount != 0.0f || setup.field.breathes()) {
        const float offset = chromaticOffset(aberration, chromaticClass(z));
        const float shift =
            aberration.amount != 0.0f ? chromaticShift(aberration, blurSize, chromaticMatte, offset) : 0.0f;
        X = shiftedCoordinate(srcX, footprintShift(shift, breathing.x));
        Y = shiftedCoordinate(srcY, footprintShift(shift, breathing.y));
      }
      KernelRowSpan span;
      // Tested after the shift and per channel, as one channel's footprint can miss the line while
      // another's meets it.
      if (!kernelRowSpan(X, Y, outX, outY, outR, kernel.width, kernel.half, span)) continue;

      const float v = bloomedValue(bloomOnly, gain, setup.bloom.threshold, z, pixelValues[z]);
      // With X = 10, half 2, width 5, outX = 9 and a distant outR, k starts at kernel column 1,
      // the accumulators at column 9, and 4 samples are added.
      const float* k = kernel.plane(z) + span.row * kernel.width + span.firstKernelColumn;
      float* colour = colourAccum[sliceIndex][z] + span.firstColumn;
      float* kernelWeight = weightAccum[sliceIndex][z] + span.firstColumn;
      for (int i = 0; i < span.count; ++i) {
        // Offsets are from the shifted centre, so the clip moves with the kernel. A skipped sample
        // adds to neither sum.
        if (clip.clips() && !insideClip(clip, span.firstColumn + i - X, outY - Y)) continue;
        colour[i] += k[i] * v * wColour;
        kernelWeight[i] += k[i] * w;
      }
    }
  }
}
