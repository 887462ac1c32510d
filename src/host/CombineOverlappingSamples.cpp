#include "host/CombineOverlappingSamples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/DeepSamplePieces.h"

namespace DD::Image {

namespace {

bool isDepthChannel(Channel z) { return z == Chan_DeepFront || z == Chan_DeepBack || z == Chan_Z; }

// A running sum that keeps its precision while terms come and go: the error
// of each addition is carried (two-sum), so what remains after the big terms
// have left is not lost to their rounding.
class RunningSum {
 public:
  void add(double x) {
    const double sum = high_ + x;
    const double kept = sum - high_;
    low_ += (high_ - (sum - kept)) + (x - kept);
    high_ = sum;
  }
  double value() const { return high_ + low_; }
  void clear() { high_ = low_ = 0.0; }

 private:
  double high_ = 0.0, low_ = 0.0;
};

// A volume of a pixel: a sample with back > front, over the ranges from its
// front's cut to its back's.
struct Volume {
  std::size_t sample;  // ordered index
  std::size_t frontCut, backCut;
  // Wholly inside one range, it is merged whole there.
  bool whole() const { return backCut == frontCut + 1; }
};

// The volumes over one depth range between two cuts, as sums a volume enters
// at its front and leaves at its back: the combination of their pieces over
// any range follows from them, as the pieces of one volume share its
// density. The sums are kept only while volumes overlap; a range of one
// volume is merged from its piece.
class ActiveVolumes {
 public:
  ActiveVolumes(const ChannelMap& map, const DeepPixel& pixel, const std::vector<Volume>& volumes)
      : map_(map), pixel_(pixel), volumes_(volumes) {
    for (Channel z : map.channels())
      if (!isDepthChannel(z) && z != Chan_Alpha) values_.push_back(z);
    colours_.resize(kKinds * values_.size());
  }

  void enter(std::size_t volume) {
    if (count_ == 1) addTerms(onlyVolume(), 1);
    track(volume, 1);
    if (count_ > 1) addTerms(volume, 1);
  }
  void leave(std::size_t volume) {
    track(volume, -1);
    if (count_ > 1) addTerms(volume, -1);
    else clearSums();
  }

  std::int64_t count() const { return count_; }
  // The one volume present when count() is 1.
  std::size_t onlyVolume() const { return static_cast<std::size_t>(volumeSum_); }

  // The merged sample of the range [front, back) with two or more volumes
  // over it: what combineSamplePieces gives for their pieces, from the sums.
  void emit(float front, float back, DeepOutPixel& out) const {
    const float thickness = back - front;
    const double density = counts_[kTranslucent] ? std::max(0.0, density_.value()) : 0.0;
    const float alpha = notANumber_        ? std::numeric_limits<float>::quiet_NaN()
                        : counts_[kOpaque] ? 1.0f
                                           : static_cast<float>(-std::expm1(-density * thickness));
    std::size_t slot = 0;
    for (Channel z : map_.channels()) {
      if (z == Chan_DeepFront || z == Chan_Z) out.push_back(front);
      else if (z == Chan_DeepBack) out.push_back(back);
      else if (z == Chan_Alpha) out.push_back(alpha);
      else out.push_back(static_cast<float>(colour(slot++, density, alpha, thickness)));
    }
  }

 private:
  // Translucent: 0 < alpha < 1; opaque: alpha >= 1; clear: alpha 0, below 0
  // or not a number, which hide nothing and add their colour in proportion.
  enum Kind { kTranslucent, kOpaque, kClear, kKinds };

  float alphaOf(std::size_t volume) const { return pixel_.getOrderedSample(volumes_[volume].sample, Chan_Alpha); }
  Kind kindOf(std::size_t volume) const {
    const float a = alphaOf(volume);
    if (a >= 1.0f) return kOpaque;
    return a > 0.0f ? kTranslucent : kClear;
  }

  double colour(std::size_t slot, double density, float alpha, float thickness) const {
    if (counts_[kOpaque]) return sumOf(kOpaque, slot).value() / static_cast<double>(counts_[kOpaque]);
    if (density > 0.0) return alpha * sumOf(kTranslucent, slot).value() / density;
    return static_cast<double>(thickness) * sumOf(kClear, slot).value();
  }

  void track(std::size_t volume, int sign) {
    count_ += sign;
    counts_[kindOf(volume)] += sign;
    volumeSum_ += sign * static_cast<std::int64_t>(volume);
    if (std::isnan(alphaOf(volume))) notANumber_ += sign;
  }

  // A volume's terms: its density -log(1 - a) per unit of depth; its colour
  // per unit of density (translucent), per unit of depth (clear) or per
  // piece (opaque: a piece of an opaque volume is opaque, with the whole
  // colour over alpha; the whole volume keeps its colour).
  void addTerms(std::size_t volume, int sign) {
    const Kind kind = kindOf(volume);
    if (counts_[kind] == 0) return forget(kind);
    const std::size_t sample = volumes_[volume].sample;
    const float a = alphaOf(volume);
    const double thickness =
        pixel_.getOrderedSample(sample, Chan_DeepBack) - pixel_.getOrderedSample(sample, Chan_DeepFront);
    const double density = kind == kTranslucent ? -std::log1p(-static_cast<double>(a)) / thickness : 0.0;
    if (kind == kTranslucent) density_.add(sign * density);
    for (std::size_t slot = 0; slot < values_.size(); ++slot) {
      const float full = pixel_.getOrderedSample(sample, values_[slot]);
      const double term = kind == kTranslucent ? full * density / a
                          : kind == kOpaque    ? (volumes_[volume].whole() ? full : full * (1.0f / a))
                                               : full / thickness;
      sumOf(kind, slot).add(sign * term);
    }
  }

  RunningSum& sumOf(Kind kind, std::size_t slot) { return colours_[kind * values_.size() + slot]; }
  const RunningSum& sumOf(Kind kind, std::size_t slot) const { return colours_[kind * values_.size() + slot]; }

  // Sums left by volumes that have all gone are exactly zero.
  void forget(Kind kind) {
    if (kind == kTranslucent) density_.clear();
    for (std::size_t slot = 0; slot < values_.size(); ++slot) sumOf(kind, slot).clear();
  }
  void clearSums() {
    for (Kind kind : {kTranslucent, kOpaque, kClear}) forget(kind);
  }

  const ChannelMap& map_;
  const DeepPixel& pixel_;
  const std::vector<Volume>& volumes_;
  std::vector<Channel> values_;  // the channels other than depths and alpha, in map order
  std::int64_t count_ = 0, counts_[kKinds] = {};
  std::int64_t volumeSum_ = 0;
  std::int64_t notANumber_ = 0;
  RunningSum density_;
  std::vector<RunningSum> colours_;  // by kind, then value slot
};

// Any other sample is merged as a point at its front.
struct Point {
  std::size_t sample;
  std::size_t cut;  // cuts.size() for an infinite or undefined depth: they sort after every range
};

// A pixel's samples among its cuts, the sorted distinct depths of all fronts
// and backs.
struct SampleCuts {
  std::vector<float> cuts;
  std::vector<Volume> volumes;      // nearest front first
  std::vector<std::size_t> byBack;  // the volumes by back cut
  std::vector<Point> points;        // by cut, then ordered index

  explicit SampleCuts(const DeepPixel& pixel) {
    const std::size_t count = pixel.getSampleCount();
    cuts.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i)
      for (Channel z : {Chan_DeepFront, Chan_DeepBack})
        if (const float d = pixel.getOrderedSample(i, z); !std::isnan(d)) cuts.push_back(d);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // Ordered samples run farthest first: walked backwards their fronts rise.
    for (std::size_t i = count; i-- > 0;) {
      const float f = pixel.getOrderedSample(i, Chan_DeepFront), b = pixel.getOrderedSample(i, Chan_DeepBack);
      if (b > f) volumes.push_back({i, cutOf(f), cutOf(b)});
      else points.push_back({i, std::isnan(f) || f == std::numeric_limits<float>::infinity() ? cuts.size() : cutOf(f)});
    }
    byBack.resize(volumes.size());
    for (std::size_t v = 0; v < volumes.size(); ++v) byBack[v] = v;
    std::sort(byBack.begin(), byBack.end(), [&](std::size_t a, std::size_t b) {
      return volumes[a].backCut != volumes[b].backCut ? volumes[a].backCut < volumes[b].backCut : a < b;
    });
    std::sort(points.begin(), points.end(),
              [](const Point& a, const Point& b) { return a.cut != b.cut ? a.cut < b.cut : a.sample < b.sample; });
  }

  std::size_t cutOf(float depth) const {
    return static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), depth) - cuts.begin());
  }
};

class PixelMerge {
 public:
  PixelMerge(const ChannelMap& map, const DeepPixel& pixel, DeepOutPixel& out)
      : map_(map), pixel_(pixel), out_(out), s_(pixel), active_(map, pixel, s_.volumes) {}

  // Nearest first: at each cut its points, then the range to the next cut;
  // the points of no cut last, as they come.
  void run() {
    std::size_t entering = 0, leaving = 0;
    for (std::size_t k = 0; k < s_.cuts.size(); ++k) {
      emitPoints(k);
      for (; leaving < s_.byBack.size() && s_.volumes[s_.byBack[leaving]].backCut == k; ++leaving)
        active_.leave(s_.byBack[leaving]);
      for (; entering < s_.volumes.size() && s_.volumes[entering].frontCut == k; ++entering) active_.enter(entering);
      if (k + 1 < s_.cuts.size()) emitRange(s_.cuts[k], s_.cuts[k + 1]);
    }
    emitTrailingPoints();
  }

 private:
  void emitPoints(std::size_t cut) {
    pieces_.clear();
    for (; point_ < s_.points.size() && s_.points[point_].cut == cut; ++point_) pieces_.push_back(pointPiece(point_));
    if (!pieces_.empty()) combineSamplePieces(map_, pixel_, pieces_.data(), pieces_.size(), alpha_, out_);
  }

  // Infinitely far points of one run merge; undefined depths stay apart.
  void emitTrailingPoints() {
    while (point_ < s_.points.size()) {
      pieces_.assign(1, pointPiece(point_++));
      for (; point_ < s_.points.size() && pointPiece(point_).front == pieces_[0].front; ++point_)
        pieces_.push_back(pointPiece(point_));
      combineSamplePieces(map_, pixel_, pieces_.data(), pieces_.size(), alpha_, out_);
    }
  }

  void emitRange(float front, float back) {
    if (active_.count() > 1) return active_.emit(front, back, out_);
    if (active_.count() == 0) return;
    const std::size_t sample = s_.volumes[active_.onlyVolume()].sample;
    const float thickness =
        pixel_.getOrderedSample(sample, Chan_DeepBack) - pixel_.getOrderedSample(sample, Chan_DeepFront);
    const DeepSamplePiece piece{front, back, sample, (back - front) / thickness};
    combineSamplePieces(map_, pixel_, &piece, 1, alpha_, out_);
  }

  DeepSamplePiece pointPiece(std::size_t point) const {
    const std::size_t sample = s_.points[point].sample;
    const float f = pixel_.getOrderedSample(sample, Chan_DeepFront);
    return {f, f, sample, 1.0f};
  }

  const ChannelMap& map_;
  const DeepPixel& pixel_;
  DeepOutPixel& out_;
  const SampleCuts s_;
  ActiveVolumes active_;
  std::size_t point_ = 0;  // the next point to merge
  std::vector<DeepSamplePiece> pieces_;
  std::vector<float> alpha_;
};

}  // namespace

void CombineOverlappingSamples(const ChannelMap& map, const DeepPixel& pixel, DeepOutPixel& out) {
  if (pixel.getSampleCount() == 0) return;
  PixelMerge(map, pixel, out).run();
}

}  // namespace DD::Image
