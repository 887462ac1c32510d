#include "host/CombineOverlappingSamples.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace DD::Image {

namespace {

struct Piece {
  float front, back;
  std::size_t sample;  // ordered index
  float fraction;      // share of the sample's thickness
};

// Alpha of a piece covering `fraction` of a uniform volume of alpha a.
float pieceAlpha(float a, float fraction) {
  if (fraction >= 1.0f) return a;
  if (a >= 1.0f) return 1.0f;
  return 1.0f - std::pow(1.0f - a, fraction);
}

// Combines pieces sharing one depth range as coincident volumes: alpha
// 1 - prod(1 - a_i), each colour weighted by its optical depth.
void emitGroup(const ChannelMap& map, const DeepPixel& pixel, const Piece* pieces, std::size_t n, DeepOutPixel& out) {
  const float front = pieces[0].front, back = pieces[0].back;
  std::vector<float> alpha(n);
  float transparency = 1.0f;
  std::size_t opaque = 0;
  double opticalDepth = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    alpha[i] = pieceAlpha(pixel.getOrderedSample(pieces[i].sample, Chan_Alpha), pieces[i].fraction);
    transparency *= 1.0f - std::clamp(alpha[i], 0.0f, 1.0f);
    if (alpha[i] >= 1.0f) ++opaque;
    else if (alpha[i] > 0.0f) opticalDepth += -std::log1p(-static_cast<double>(alpha[i]));
  }
  const float combinedAlpha = 1.0f - transparency;
  for (Channel z : map.channels()) {
    if (z == Chan_DeepFront || z == Chan_Z) {
      out.push_back(front);
      continue;
    }
    if (z == Chan_DeepBack) {
      out.push_back(back);
      continue;
    }
    if (z == Chan_Alpha) {
      out.push_back(n == 1 ? alpha[0] : combinedAlpha);
      continue;
    }
    double value = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const float a = pixel.getOrderedSample(pieces[i].sample, Chan_Alpha);
      const float full = pixel.getOrderedSample(pieces[i].sample, z);
      // Colour of the piece, premultiplied by the piece's own alpha.
      const double c = a > 0.0f ? full * (alpha[i] / a) : full * pieces[i].fraction;
      if (n == 1) {
        value = c;
      } else if (opaque > 0) {
        if (alpha[i] >= 1.0f) value += c / static_cast<double>(opaque);
      } else if (alpha[i] > 0.0f && opticalDepth > 0.0) {
        value += c * (-std::log1p(-static_cast<double>(alpha[i])) / alpha[i]) * combinedAlpha / opticalDepth;
      } else if (opticalDepth <= 0.0) {
        value += c;
      }
    }
    out.push_back(static_cast<float>(value));
  }
}

}  // namespace

void CombineOverlappingSamples(const ChannelMap& map, const DeepPixel& pixel, DeepOutPixel& out) {
  const std::size_t count = pixel.getSampleCount();
  if (count == 0) return;

  std::vector<float> cuts;
  for (std::size_t i = 0; i < count; ++i) {
    cuts.push_back(pixel.getOrderedSample(i, Chan_DeepFront));
    cuts.push_back(pixel.getOrderedSample(i, Chan_DeepBack));
  }
  std::erase_if(cuts, [](float v) { return std::isnan(v); });
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < count; ++i) {
    const float f = pixel.getOrderedSample(i, Chan_DeepFront);
    const float b = pixel.getOrderedSample(i, Chan_DeepBack);
    if (!(b > f)) {  // a point sample, or a malformed one taken as a point
      pieces.push_back({f, f, i, 1.0f});
      continue;
    }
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
  std::stable_sort(pieces.begin(), pieces.end(), [&](const Piece& a, const Piece& b) {
    if (key(a.front) != key(b.front)) return key(a.front) < key(b.front);
    return key(a.back) < key(b.back);
  });
  for (std::size_t first = 0; first < pieces.size();) {
    std::size_t end = first + 1;
    while (end < pieces.size() && pieces[end].front == pieces[first].front && pieces[end].back == pieces[first].back)
      ++end;
    emitGroup(map, pixel, pieces.data() + first, end - first, out);
    first = end;
  }
}

}  // namespace DD::Image
