#include "deep/DeepSampleMerge.h"

using namespace DD::Image;

namespace {

// Thinner samples are points and are never cut.
constexpr float kPointThickness = 1e-6f;

float frontOf(const DeepPixel& pixel, std::size_t i) { return pixel.getOrderedSample(i, Chan_DeepFront); }
float backOf(const DeepPixel& pixel, std::size_t i) { return pixel.getOrderedSample(i, Chan_DeepBack); }

float pieceValue(const DeepPixel& pixel, std::size_t i, Channel z, float front, float back, float share) {
  if (z == Chan_DeepFront || z == Chan_Z) return front;
  if (z == Chan_DeepBack) return back;
  return share * pixel.getOrderedSample(i, z);
}

void emitPiece(const ChannelSet& channels, const DeepPixel& pixel, std::size_t i, float front, float back,
               float share, DeepOutPixel& out) {
  for (Channel z : channels) out.push_back(pieceValue(pixel, i, z, front, back, share));
}

void emitPiece(const std::vector<Channel>& channels, const DeepPixel& pixel, std::size_t i, float front, float back,
               float share, std::vector<float>& out) {
  const std::size_t first = out.size();
  out.resize(first + channels.size());
  float* piece = out.data() + first;
  for (Channel z : channels) *piece++ = pieceValue(pixel, i, z, front, back, share);
}

// Each sample of a chain begins inside the one before it, and the next
// farther sample is always the next lower index: the chain is the index range
// [innermost, entry], which serves as the stack of the nested merges, so
// chains of any length take no stack and no allocation.
template <class Channels, class Out>
float mergeChain(const Channels& channels, const DeepPixel& pixel, Out& out, std::size_t& sampleIndex) {
  const std::size_t entry = sampleIndex;
  std::size_t i = entry;
  for (;;) {
    const float f = frontOf(pixel, i), b = backOf(pixel, i), thickness = b - f;
    // NaN depths fail the overlap test and are emitted whole.
    if (thickness < kPointThickness || i == 0 || !(b > frontOf(pixel, i - 1))) {
      emitPiece(channels, pixel, i, f, b, 1.0f, out);
      break;
    }
    const float nextFront = frontOf(pixel, i - 1);
    emitPiece(channels, pixel, i, f, nextFront, (nextFront - f) / thickness, out);
    --i;
  }
  sampleIndex = i;
  // Unwind outward: each cut sample's far piece starts at the back of the
  // sample it was cut around.
  float innerBack = backOf(pixel, i);
  for (std::size_t s = i + 1; s <= entry; ++s) {
    const float f = frontOf(pixel, s), b = backOf(pixel, s);
    if (b > innerBack) emitPiece(channels, pixel, s, innerBack, b, (b - innerBack) / (b - f), out);
    innerBack = b;
  }
  return innerBack;
}

template <class Channels, class Out>
void mergePixel(const Channels& channels, const DeepPixel& pixel, Out& out) {
  if (pixel.getSampleCount() == 0) return;
  for (std::size_t i = pixel.getSampleCount() - 1;; --i) {
    mergeChain(channels, pixel, out, i);
    if (i == 0) return;
  }
}

}  // namespace

void combineSamples(const ChannelSet& channels, const DeepPixel& pixel, DeepOutPixel& out) {
  mergePixel(channels, pixel, out);
}

void combineSamples(const std::vector<Channel>& channels, const DeepPixel& pixel, std::vector<float>& out) {
  mergePixel(channels, pixel, out);
}

float addSample(const ChannelSet& channels, const DeepPixel& pixel, DeepOutPixel& out, std::size_t& sampleIndex) {
  return mergeChain(channels, pixel, out, sampleIndex);
}
