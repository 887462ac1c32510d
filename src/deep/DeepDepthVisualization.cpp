/*
 * Draws a deep image's focal distance view without any spreading: each pixel is composited from
 * its own samples. The red, green and blue requested are computed from the merged samples, whose
 * depths go through the lens to a blur and then to a colour. The remaining channels are copied
 * from the flat image.
 */
#include "deep/DeepDepthVisualization.h"

#include "defocus/CopyInputRow.h"
#include "host/CombineOverlappingSamples.h"
#include "lens/BlurForDepth.h"

using namespace DD::Image;

namespace {

float passValue(const ztDeepVisualizationSetup& setup, float depth, Channel z) {
  int region = kRegionNone;
  const float blur = blurForDepth(setup.lens, depth, true, static_cast<float>(setup.view.kernelSize), region);
  float value = 0.0f;
  focalDistancePassValue(setup.view, blur, region, z, &value);
  // Negative pass values are raised to 0 before they are mixed.
  return value < 0.0f ? 0.0f : value;
}

// Channel z of one deep pixel: its merged samples nearest first, each by its
// alpha times the transparency left in front of it.
float pixelValue(const ztDeepVisualizationSetup& setup, const DeepOutPixel& merged, const ChannelMap& map, Channel z) {
  const std::size_t perSample = static_cast<std::size_t>(map.size());
  const std::size_t count = perSample == 0 ? 0 : merged.size() / perSample;
  // Any setting other than deep back, Z included, reads the sample's front.
  const Channel depthChannel = setup.depthChannel == Chan_DeepBack ? Chan_DeepBack : Chan_DeepFront;
  float value = 0.0f, covered = 0.0f;
  for (std::size_t s = 0; s < count; ++s) {
    const float* sample = merged.data() + s * perSample;
    const float alpha = map.contains(Chan_Alpha) ? sample[map.chanNo(Chan_Alpha)] : 0.0f;
    // Two samples of alpha 0.5 weigh 0.5 and 0.25, which leaves 0.25 for the infinite depth below.
    // Samples without alpha weigh nothing, so the pixel shows just that far value.
    const float weight = (1.0f - covered) * alpha;
    value += passValue(setup, sample[map.chanNo(depthChannel)], z) * weight;
    covered += weight;
    if (1.0f - covered <= 0.0f) break;
  }
  if (covered < 1.0f) value += (1.0f - covered) * passValue(setup, kInfiniteDepth, z);
  return value;
}

}  // namespace

void deepDepthVisualizationRow(const ztDeepVisualizationSetup& setup, Iop& image, DeepOp* deep, int y, int x, int r,
                               const ChannelSet& channels, Row& out) {
  ChannelSet colour = Mask_RGB;
  colour &= channels;
  ChannelSet passThrough = channels;
  passThrough -= colour;

  DeepPlane plane;
  if (deep && !colour.empty() && x < r && deep->deepEngine(Box(x, y, r, y + 1), setup.deepChannels, plane)) {
    const Box& box = plane.box();
    const bool rowInside = y >= box.y() && y < box.t();
    // Indexed directly by channel, which fits because colour holds nothing beyond red, green and
    // blue.
    float* rows[Chan_Blue + 1] = {};
    for (Channel z : colour) rows[z] = out.writable(z);
    DeepOutPixel merged;
    for (int px = x; px < r && rowInside; ++px) {
      // The plane may cover less than was asked for; pixels outside it are skipped and keep what
      // the row held.
      if (px < box.x() || px >= box.r()) continue;
      merged.clear();
      CombineOverlappingSamples(plane.channelMap(), plane.getPixel(y, px), merged);
      for (Channel z : colour) rows[z][px] = pixelValue(setup, merged, plane.channelMap(), z);
    }
  }
  copyInputRow(image, y, x, r, passThrough, out);
}
