/*
 * Merges pieces that share one depth range into a single output sample. A first pass derives each
 * piece's alpha and the totals, and a second writes one float per channel in map order, weighting
 * colours by those totals. At least one piece is required, as the first supplies the range.
 */
#include "host/DeepSamplePieces.h"

#include <algorithm>
#include <cmath>

namespace DD::Image {

namespace {

// Alpha of a piece covering `fraction` of a uniform volume of alpha a.
float pieceAlpha(float a, float fraction) {
  // A whole sample keeps its exact alpha. Otherwise alpha 0.75 over half the thickness gives 1 -
  // 0.25^0.5 = 0.5.
  if (fraction >= 1.0f) return a;
  if (a >= 1.0f) return 1.0f;
  return 1.0f - std::pow(1.0f - a, fraction);
}

}  // namespace

void combineSamplePieces(const ChannelMap& map, const DeepPixel& pixel, const DeepSamplePiece* pieces, std::size_t n,
                         std::vector<float>& alpha, DeepOutPixel& out) {
  const float front = pieces[0].front, back = pieces[0].back;
  alpha.resize(n);
  float transparency = 1.0f;
  std::size_t opaque = 0;
  double opticalDepth = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    alpha[i] = pieceAlpha(pixel.getOrderedSample(pieces[i].sample, Chan_Alpha), pieces[i].fraction);
    transparency *= 1.0f - std::clamp(alpha[i], 0.0f, 1.0f);
    // Opaque pieces are counted apart because their optical depth would be infinite.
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
        // Alphas 0.5 and 0.75 have optical depths 0.693 and 1.386, so their unpremultiplied
        // colours get 1/3 and 2/3 of the combined alpha 0.875.
        value += c * (-std::log1p(-static_cast<double>(alpha[i])) / alpha[i]) * combinedAlpha / opticalDepth;
      } else if (opticalDepth <= 0.0) {
        // Reached when no piece has positive alpha: with nothing to weight by, the colours simply
        // add.
        value += c;
      }
    }
    out.push_back(static_cast<float>(value));
  }
}

}  // namespace DD::Image
