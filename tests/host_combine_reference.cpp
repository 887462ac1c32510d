/*
 * Merges a pixel's deep samples by cutting each volume at every depth where some sample starts or
 * ends. Pieces of ordinary depths then either share their exact range or have no thickness in
 * common, so sorting by front and back puts equal ranges side by side. One pass hands each such
 * group to combineSamplePieces, nearest first.
 */
#include "host_combine_reference.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/DeepSamplePieces.h"

using namespace DD::Image;

void combineByEveryPiece(const ChannelMap& map, const DeepPixel& pixel, DeepOutPixel& out) {
  const std::size_t count = pixel.getSampleCount();
  if (count == 0) return;

  std::vector<float> cuts;
  for (std::size_t i = 0; i < count; ++i) {
    cuts.push_back(pixel.getOrderedSample(i, Chan_DeepFront));
    cuts.push_back(pixel.getOrderedSample(i, Chan_DeepBack));
  }
  // NaN would break the ordering that sort and upper_bound need.
  std::erase_if(cuts, [](float v) { return std::isnan(v); });
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::vector<DeepSamplePiece> pieces;
  for (std::size_t i = 0; i < count; ++i) {
    const float f = pixel.getOrderedSample(i, Chan_DeepFront);
    const float b = pixel.getOrderedSample(i, Chan_DeepBack);
    // Written as a negation so a NaN depth lands here too, which also keeps b - f above zero
    // below.
    if (!(b > f)) {  // a point sample, or a malformed one taken as a point
      pieces.push_back({f, f, i, 1.0f});
      continue;
    }
    // Starting past f avoids an empty first piece. A volume over [0, 2] with a cut at 1 gives [0,
    // 1] and [1, 2], each with fraction 0.5.
    auto it = std::upper_bound(cuts.begin(), cuts.end(), f);
    float start = f;
    for (; it != cuts.end() && *it < b; ++it) {
      pieces.push_back({start, *it, i, (*it - start) / (b - f)});
      start = *it;
    }
    pieces.push_back({start, b, i, (b - start) / (b - f)});
  }

  // NaN depths sort last so the order stays strict.
  auto key = [](float v) { return std::isnan(v) ? INFINITY : v; };
  // Stable, so pieces of one range stay in sample order.
  std::stable_sort(pieces.begin(), pieces.end(), [&](const DeepSamplePiece& a, const DeepSamplePiece& b) {
    if (key(a.front) != key(b.front)) return key(a.front) < key(b.front);
    return key(a.back) < key(b.back);
  });
  std::vector<float> alpha;
  for (std::size_t first = 0; first < pieces.size();) {
    std::size_t end = first + 1;
    // NaN equals nothing, so a piece with a NaN depth forms a group of its own.
    while (end < pieces.size() && pieces[end].front == pieces[first].front && pieces[end].back == pieces[first].back)
      ++end;
    combineSamplePieces(map, pixel, pieces.data() + first, end - first, alpha, out);
    first = end;
  }
}
