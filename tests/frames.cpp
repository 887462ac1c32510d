#include "frames.h"

#include <bit>
#include <cstdint>
#include <cstdio>

#include "render/RenderDriver.h"

using namespace DD::Image;

namespace frames {

namespace {

std::string exact(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

Frame rowByRow(const Box& box, const ChannelSet& channels, const RowMaker& makeRow) {
  Frame frame(kChannelCount);
  for (int y = box.y(); y < box.t(); ++y) {
    Row row(box.x(), box.r());
    makeRow(y, box.x(), box.r(), row);
    for (Channel z : channels) frame[z].insert(frame[z].end(), row[z] + box.x(), row[z] + box.r());
  }
  return frame;
}

Frame rendered(Iop& node, const ChannelSet& channels, unsigned threads) {
  std::vector<sorvel::NamedChannel> named;
  for (Channel z : channels) named.push_back({z, getName(z)});
  const sorvel::PlanarImage image = sorvel::renderRows(node, named, threads);
  Frame frame(kChannelCount);
  for (std::size_t p = 0; p < named.size(); ++p)
    frame[named[p].channel].assign(image.planes()[p].values.begin(), image.planes()[p].values.end());
  return frame;
}

std::string firstDifference(const Frame& expected, const Frame& actual, const ChannelSet& channels, const Box& box) {
  for (Channel z : channels) {
    if (expected[z].size() != actual[z].size()) return getName(z) + ": sizes differ";
    for (std::size_t i = 0; i < expected[z].size(); ++i)
      if (std::bit_cast<std::uint32_t>(expected[z][i]) != std::bit_cast<std::uint32_t>(actual[z][i]))
        return getName(z) + " at (" + std::to_string(box.x() + static_cast<int>(i) % box.w()) + ", " +
               std::to_string(box.y() + static_cast<int>(i) / box.w()) + "): " + exact(expected[z][i]) +
               " expected, " + exact(actual[z][i]);
  }
  return {};
}

}  // namespace frames
