#include "defocus/BloomGain.h"
#include "defocus/ChromaticShift.h"
#include "defocus/KernelFootprint.h"
#include "kernels/KernelSelection.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

namespace {

bool hasPlane(const ztChannelFloatBuffer& kernel, Channel z) {
  return static_cast<std::size_t>(z) < kernel.channels.size() && kernel.channels[z].size() >= kernel.count;
}

}  // namespace

void ztSorvel::convole(const int& vignetteX, const int& vignetteY, const int& outX, const int& outY, const int& outR,
                       const int& srcX, const int& srcY, const float& blurSize, const unsigned long& sliceIndex,
                       const float& weight, float* pixelValues, std::vector<std::vector<float*>>& colourAccum,
                       std::vector<std::vector<float*>>& weightAccum, const ChannelSet& channels, float& bloomMatte,
                       float& chromaticMatte) {
  if (kernelBank.empty()) return;
  const ztSorvelSettings& s = settings;
  const float gain = bloomGain(s, format(), vignetteX, vignetteY, bloomMatte);
  const bool bloomOnly = s.outputType == kLensBloom;
  const KernelPasses passes = selectKernels(blurSize, weight, static_cast<int>(kernelBank.size()));

  for (int p = 0; p < passes.count; ++p) {
    const ztChannelFloatBuffer& kernel = kernelBank[passes.pass[p].index];
    const float w = passes.pass[p].weight;
    for (Channel z : channels) {
      if (!s.processChannels.contains(z) || !hasPlane(kernel, z)) continue;
      int X = srcX, Y = srcY;
      if (s.kChrAbb != 0.0f) {
        const float shift = chromaticShift(s, blurSize, chromaticMatte, chromaticOffset(s, chromaticClass(z)));
        X = shiftedCoordinate(srcX, shift);
        Y = shiftedCoordinate(srcY, shift);
      }
      KernelRowSpan span;
      if (!kernelRowSpan(X, Y, outX, outY, outR, kernel.width, kernel.half, span)) continue;

      const float v = bloomedValue(bloomOnly, gain, s.bloomThreshold, z, pixelValues[z]);
      const float* k = kernel.plane(z) + span.row * kernel.width + span.firstKernelColumn;
      float* colour = colourAccum[sliceIndex][z] + span.firstColumn;
      float* kernelWeight = weightAccum[sliceIndex][z] + span.firstColumn;
      for (int i = 0; i < span.count; ++i) {
        colour[i] += k[i] * v * w;
        kernelWeight[i] += k[i] * w;
      }
    }
  }
}
