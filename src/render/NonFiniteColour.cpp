#include "render/NonFiniteColour.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "node/KnobNames.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// The processed channels the image holds.
ChannelSet processedChannels(Op& node, const PlanarImage& image) {
  const Knob* knob = node.knob(ztKnob::sorvelChannels);
  const std::string script = knob ? knob->to_script() : std::string("none");
  const ChannelSet held = image.channels();
  ChannelSet processed;
  if (script == "all") {
    processed = held;
  } else {
    std::istringstream names(script);
    for (std::string name; std::getline(names, name, ',');) processed += findChannel(name);
    processed &= held;
  }
  return processed;
}

std::vector<const float*> rowsOf(const ChannelSet& channels, const PlanarImage& image, int y) {
  std::vector<const float*> rows;
  for (Channel z : channels)
    if (const float* row = image.channelRow(z, y)) rows.push_back(row);
  return rows;
}

}  // namespace

long pixelsWithNonFiniteColour(Op& node, const PlanarImage& image) {
  const Box& box = image.box();
  const ChannelSet processed = processedChannels(node, image);
  long count = 0;
  for (int y = box.y(); y < box.t(); ++y) {
    const std::vector<const float*> rows = rowsOf(processed, image, y);
    for (int x = box.x(); x < box.r(); ++x) {
      bool finite = true;
      for (const float* row : rows) finite = finite && std::isfinite(row[x]);
      count += finite ? 0 : 1;
    }
  }
  return count;
}

std::string nonFiniteColourWarning(long count, const std::string& path) {
  return std::to_string(count) + (count == 1 ? " pixel of " : " pixels of ") + path +
         (count == 1 ? " has" : " have") +
         " non-finite colour values (NaN or infinity); the blur spreads them to the pixels around";
}

}  // namespace sorvel
