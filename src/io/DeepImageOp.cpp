/*
 * Serves a deep plane held in memory: the constructor takes the operator's format, box and
 * channels from it once, and the engine copies the requested pixels out, row by row.
 */
#include "io/DeepImageOp.h"

#include <vector>

namespace sorvel {

using namespace DD::Image;

DeepImageOp::DeepImageOp(const Format& format, DeepPlane samples) : DeepOp(nullptr), samples_(std::move(samples)) {
  inputs(0);
  deepInfo_.format(format);
  // Read from the member, because the parameter has already been moved from.
  deepInfo_.box(samples_.box());
  deepInfo_.channels(samples_.channels());
}

bool DeepImageOp::doDeepEngine(const Box& box, const ChannelSet&, DeepPlane& plane) {
  const Box& own = samples_.box();
  std::vector<float> values;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      values.clear();
      // Outside the stored box the count stays 0, and an empty pixel is still added to keep the
      // plane's pixels in step.
      std::size_t count = 0;
      if (x >= own.x() && x < own.r() && y >= own.y() && y < own.t()) {
        const DeepPixel pixel = samples_.getPixel(y, x);
        count = pixel.getSampleCount();
        for (std::size_t i = count; i-- > 0;)  // nearest first, as stored
          for (Channel z : plane.channels()) values.push_back(pixel.getOrderedSample(i, z));
      }
      plane.addPixel(values.data(), count);
    }
  return true;
}

}  // namespace sorvel
