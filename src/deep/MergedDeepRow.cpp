/*
 * Flattens one row of a deep plane into a single float array, merging pixel by pixel from left to
 * right and noting after each where its samples end.
 */
#include "deep/MergedDeepRow.h"

#include "deep/DeepSampleMerge.h"

using namespace DD::Image;

ztMergedDeepRow mergeDeepRow(const DeepPlane& plane, int y) {
  ztMergedDeepRow row;
  row.y = y;
  row.x = plane.box().x();
  row.r = plane.box().r();
  row.channels = plane.channelMap();
  std::vector<Channel> channels;
  for (Channel z : plane.channels()) channels.push_back(z);
  const std::size_t perSample = channels.size();
  row.offsets.reserve(static_cast<std::size_t>(row.r - row.x) + 1);
  std::size_t stored = 0;
  for (int px = row.x; px < row.r; ++px) stored += plane.getPixel(y, px).getSampleCount();
  row.values.reserve(stored * perSample * 5 / 4);  // cut samples add pieces
  for (int px = row.x; px < row.r; ++px) {
    const DeepPixel pixel = plane.getPixel(y, px);
    combineSamples(channels, pixel, row.values);
    // Offsets start with a 0, so pixels merging to 2 and then 3 samples give 0, 2, 5. A plane
    // without channels would divide by zero, hence the test.
    row.offsets.push_back(perSample ? row.values.size() / perSample : 0);
  }
  return row;
}
