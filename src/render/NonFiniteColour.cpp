/*
 * Counts the pixels whose NaN or infinite values the node would read, and words the warnings about
 * them. The node's knobs decide which channels matter, cut down to those the image holds. Flat
 * images are then scanned here, row by row in parallel, while a deep image's reader does its own
 * counting over channels chosen the same way.
 */
#include "render/NonFiniteColour.h"

#include <atomic>
#include <cmath>
#include <sstream>
#include <vector>

#include "host/Thread.h"
#include "node/KnobNames.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// The processed channels of those an image holds.
ChannelSet processedChannels(Op& node, const ChannelSet& held) {
  // A node without the knob is treated as if its script read "none".
  const Knob* knob = node.knob(ztKnob::sorvelChannels);
  const std::string script = knob ? knob->to_script() : std::string("none");
  ChannelSet processed;
  if (script == "all") {
    processed = held;
  } else {
    std::istringstream names(script);
    for (std::string name; std::getline(names, name, ',');) processed += findChannel(name);
    // Names the image does not hold drop out here, so they can neither be counted nor fail.
    processed &= held;
  }
  return processed;
}

// Channels without a row are left out, which spares the pixel loop a null test. With no rows at
// all, each pixel counts as finite.
std::vector<const float*> rowsOf(const ChannelSet& channels, const PlanarImage& image, int y) {
  std::vector<const float*> rows;
  for (Channel z : channels)
    if (const float* row = image.channelRow(z, y)) rows.push_back(row);
  return rows;
}

// A pixel counts once, however many of its channels are bad. Rows are indexed by the image's own
// x, which starts at box.x() and not at 0.
long pixelsWithNonFiniteValues(const ChannelSet& channels, const PlanarImage& image, int y) {
  const Box& box = image.box();
  const std::vector<const float*> rows = rowsOf(channels, image, y);
  long count = 0;
  for (int x = box.x(); x < box.r(); ++x) {
    bool finite = true;
    for (const float* row : rows) finite = finite && std::isfinite(row[x]);
    count += finite ? 0 : 1;
  }
  return count;
}

long pixelsWithNonFiniteValues(const ChannelSet& channels, const PlanarImage& image) {
  const Box& box = image.box();
  // Each row adds its total in one step. Relaxed order is enough because only the sum matters, and
  // it is read after parallelFor returns.
  std::atomic<long> count{0};
  parallelFor(box.y(), box.t(), Thread::numCPUs,
              [&](int y) { count.fetch_add(pixelsWithNonFiniteValues(channels, image, y), std::memory_order_relaxed); });
  return count.load();
}

// Gives "1 pixel of a.exr has" or "2 pixels of a.exr have"; the callers go on from the verb.
std::string pixelsHave(long count, const std::string& path) {
  return std::to_string(count) + (count == 1 ? " pixel of " : " pixels of ") + path + (count == 1 ? " has" : " have");
}

}  // namespace

long pixelsWithNonFiniteColour(Op& node, const PlanarImage& image) {
  return pixelsWithNonFiniteValues(processedChannels(node, image.channels()), image);
}

long deepPixelsWithNonFiniteColour(Op& node, const DeepFileReader& deep) {
  // A sample's depths are not colour: an infinitely far one is as meant.
  ChannelSet held = deep.deepInfo().channels();
  held -= Chan_DeepFront;
  held -= Chan_DeepBack;
  return deep.pixelsWithNonFiniteValues(processedChannels(node, held));
}

std::string nonFiniteColourWarning(long count, const std::string& path) {
  return pixelsHave(count, path) +
         " non-finite colour values (NaN or infinity); the blur spreads them to the pixels around";
}

long pixelsWithNonFiniteKernelValues(Op& node, const PlanarImage& kernel) {
  ChannelSet read = processedChannels(node, kernel.channels());
  if (const Knob* knob = node.knob(ztKnob::missingKernelChannel)) {
    const Channel substitute = findChannel(knob->to_script());
    // Being a set, `read` takes a substitute that is also a processed channel without checking it
    // twice.
    if (kernel.channels().contains(substitute)) read += substitute;
  }
  return pixelsWithNonFiniteValues(read, kernel);
}

std::string nonFiniteKernelWarning(long count, const std::string& path) {
  return pixelsHave(count, path) + " non-finite values (NaN or infinity); the kernel takes them as 0";
}

}  // namespace sorvel
