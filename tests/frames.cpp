/*
 * Builds whole frames, compares them and hashes their bits, with each frame held as one flat
 * vector per channel number. Both builders lay a requested channel out as rows of box.w() values
 * from box.y() up and leave the other channels' vectors empty. The comparison relies on that
 * layout to turn an index back into a pixel, so builders and comparison must be given the same
 * box.
 */
#include "frames.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>

#include "support/ParallelFor.h"

using namespace DD::Image;

namespace frames {

namespace {

// Nine significant digits tell any two finite floats apart, so values one bit from each other
// still print differently.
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
    // The row's pointer is indexed by absolute x, hence the offset to box.x().
    for (Channel z : channels) frame[z].insert(frame[z].end(), row[z] + box.x(), row[z] + box.r());
  }
  return frame;
}

Frame rendered(Iop& node, const ChannelSet& channels, unsigned threads) {
  const Box box = node.info().box();
  Frame frame(kChannelCount);
  // Sized before the threads start, so each y writes its own stretch and no vector reallocates
  // under another thread.
  for (Channel z : channels) frame[z].resize(static_cast<std::size_t>(box.w()) * box.h());
  sorvel::parallelFor(box.y(), box.t(), threads, [&](int y) {
    Row row(box.x(), box.r());
    row.get(node, y, box.x(), box.r(), channels);
    for (Channel z : channels)
      std::copy(row[z] + box.x(), row[z] + box.r(), frame[z].begin() + static_cast<std::ptrdiff_t>(y - box.y()) * box.w());
  });
  node.close();
  return frame;
}

std::string firstDifference(const Frame& expected, const Frame& actual, const ChannelSet& channels, const Box& box) {
  for (Channel z : channels) {
    if (expected[z].size() != actual[z].size()) return getName(z) + ": sizes differ";
    // Comparing bits makes 0.0 and -0.0 differ and lets identical NaNs match. In a 64 wide box at
    // the origin, index 130 is pixel (2, 2).
    for (std::size_t i = 0; i < expected[z].size(); ++i)
      if (std::bit_cast<std::uint32_t>(expected[z][i]) != std::bit_cast<std::uint32_t>(actual[z][i]))
        return getName(z) + " at (" + std::to_string(box.x() + static_cast<int>(i) % box.w()) + ", " +
               std::to_string(box.y() + static_cast<int>(i) / box.w()) + "): " + exact(expected[z][i]) +
               " expected, " + exact(actual[z][i]);
  }
  return {};
}

std::string bitsOf(const Frame& frame, const ChannelSet& channels) {
  std::uint64_t hash = 14695981039346656037ull;
  for (Channel z : channels)
    for (float v : frame[z]) {
      const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
      // Shifts take the low byte first, so the hash doesn't depend on the machine's byte order.
      for (int b = 0; b < 4; ++b) hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
    }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace frames
