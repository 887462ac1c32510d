/*
 * Computes one output row of a deep image's defocus. Source pixels within the kernel's half size
 * of the row are read, their samples merged, and each sample is spread into the slice chosen for
 * its depth, weighted by what the nearer samples let through. The slices are then laid under one
 * another from the nearest back and divided by their coverage. DeepRowDefocus holds the state of a
 * single row: spreadAllSourceRows() fills the slices' colour and weight rows and must run before
 * composite(), which reads them.
 */
#include "deep/DeepDefocus.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "deep/DeepSampleMerge.h"
#include "deep/DeepSampleSpread.h"
#include "defocus/CopyInputRow.h"
#include "defocus/KernelConvolution.h"
#include "defocus/MatteValue.h"
#include "defocus/PixelClip.h"
#include "host/DeepPlane.h"

using namespace DD::Image;

namespace {

// spreadPixel() compares region_ with a sample's region directly, so the two enumerations must
// share these values.
static_assert(static_cast<int>(kDeepFrontSamples) == kRegionFront && static_cast<int>(kDeepBackSamples) == kRegionBack,
              "a region filter names the focus region it keeps");

// A colour row and a weight row per slice, each processed channel zeroed
// over the line, and the convolution's tables into them.
struct SliceRows {
  std::vector<std::unique_ptr<Row>> colour, weight;
  ztAccumulatorTable colourAccum, weightAccum;

  // Channels that aren't processed keep null pointers in the tables. The others start at zero
  // because they accumulate the spread of one source pixel after another.
  SliceRows(int slices, const ChannelSet& processed, int x, int r)
      : colourAccum(slices, std::vector<float*>(kChannelCount, nullptr)),
        weightAccum(slices, std::vector<float*>(kChannelCount, nullptr)) {
    for (int i = 0; i < slices; ++i) {
      colour.push_back(std::make_unique<Row>(x, r));
      weight.push_back(std::make_unique<Row>(x, r));
      for (Channel z : processed) {
        colourAccum[i][z] = colour[i]->writable(z);
        weightAccum[i][z] = weight[i]->writable(z);
        std::fill(colourAccum[i][z] + x, colourAccum[i][z] + r, 0.0f);
        std::fill(weightAccum[i][z] + x, weightAccum[i][z] + r, 0.0f);
      }
    }
  }
};

class DeepRowDefocus {
 public:
  DeepRowDefocus(const ztDefocusSetup& setup, const ztDeepDefocusInputs& inputs, int y, int x, int r,
                 const ChannelSet& channels, int region)
      : setup_(setup), inputs_(inputs), y_(y), x_(x), r_(r), channels_(channels), region_(region),
        width_(setup.format.r() - setup.format.x()), height_(setup.format.t() - setup.format.y()),
        background_(deepBackgroundSpread(setup)), slices_(setup.slices, setup.processChannels, x, r) {
    // Alpha is added even if it wasn't asked for, as the weight of each sample comes from it.
    workSet_ = channels;
    workSet_ &= setup.processChannels;
    workSet_ += Chan_Alpha;
  }

  void spreadAllSourceRows() {
    if (!inputs_.deep || width_ < 1 || height_ < 1) return;
    ChannelSet request = inputs_.deep->deepInfo().channels();
    // The order matters: the intersection would remove the depth channels, so they are added after
    // it. Chan_Z goes because depth is taken from the samples' front or back.
    request &= workSet_;
    request -= Chan_Z;
    request += Chan_Alpha;
    request += Chan_DeepFront;
    request += Chan_DeepBack;
    // A kernel reaches kernelHalfSize rows either way: with 8, row 100 gathers from rows 92 to
    // 108.
    const int pad = setup_.kernelHalfSize;
    for (int yy = y_ - pad; yy <= y_ + pad; ++yy) spreadSourceRow(yy, request);
  }

  void composite(Row& out) const {
    std::vector<float> coverage(r_ - x_);
    for (Channel z : channels_) {
      if (!setup_.processChannels.contains(z)) continue;
      float* o = out.writable(z);
      std::fill(o + x_, o + r_, 0.0f);
      std::fill(coverage.begin(), coverage.end(), 0.0f);
      for (int i = 0; i < setup_.slices; ++i) compositeSlice(i, z, o, coverage.data() - x_);
      // Partial coverage is scaled up to full: a sum of 0.4 at coverage 0.8 becomes 0.5. Where
      // nothing landed the value stays 0 and the division is left out.
      for (int c = x_; c < r_; ++c)
        if (coverage[c - x_] > 0.0f) o[c] = o[c] / coverage[c - x_];
    }
  }

 private:
  int clampColumn(int xx) const { return std::clamp(xx, 0, width_ - 1); }

  void spreadSourceRow(int yy, const ChannelSet& request) {
    const int pad = setup_.kernelHalfSize;
    // Positions outside the format read the nearest edge pixel but keep their own xx and yy for
    // the spread, so the image goes on past its border. Row -3 reads row 0.
    const int ry = std::clamp(yy, 0, height_ - 1);
    const int c0 = clampColumn(x_ - pad), c1 = clampColumn(r_ + pad - 1);
    DeepPlane plane;
    if (!inputs_.deep->deepEngine(Box(c0, ry, c1 + 1, ry + 1), request, plane)) return;

    // The flat values are read at the clamped column, which lies outside the
    // padded span when the whole span lies outside the format.
    const int from = std::min(x_ - pad, c0), to = std::max(r_ + pad, c1 + 1);
    Row source(from, to);
    source.get(*inputs_.image, ry, from, to, channels_);
    Row mattes(x_ - pad, r_ + pad);
    if (!setup_.matteChannels.empty() && inputs_.mattes)
      mattes.get(*inputs_.mattes, ry, x_ - pad, r_ + pad, setup_.matteChannels);

    ChannelSet sampleSet = plane.channels();
    sampleSet &= workSet_;
    const Box& box = plane.box();
    for (int xx = x_ - pad; xx < r_ + pad; ++xx) {
      const int rx = clampColumn(xx);
      // The plane may cover less than the box asked for; pixels it lacks add nothing, not even
      // background.
      if (rx < box.x() || rx >= box.r() || ry < box.y() || ry >= box.t()) continue;
      spreadPixel(plane, sampleSet, source, mattes, xx, yy, rx, ry);
    }
  }

  void spreadPixel(const DeepPlane& plane, const ChannelSet& sampleSet, const Row& source, const Row& mattes, int xx,
                   int yy, int rx, int ry) {
    const float bloomMatte = matteValue(setup_.bloomMatte, mattes, xx);
    const float defocusMatte = matteValue(setup_.defocusMatte, mattes, xx);
    const float chromaticMatte = matteValue(setup_.chromaticMatte, mattes, xx);
    // Flat image values come first, for channels that the deep samples lack; the sample loop
    // overwrites those that they have.
    for (Channel z : channels_) pixelValues_[z] = source[z][rx];

    DeepOutPixel merged;
    combineSamples(plane.channels(), plane.getPixel(ry, rx), merged);
    const ChannelMap& map = plane.channelMap();
    const std::size_t perSample = static_cast<std::size_t>(plane.nChannels());
    const std::size_t count = perSample == 0 ? 0 : merged.size() / perSample;
    const Channel depthChannel = setup_.depthChannel == Chan_DeepBack ? Chan_DeepBack : Chan_DeepFront;

    float covered = 0.0f;
    for (std::size_t s = 0; s < count; ++s) {
      const float* sample = merged.data() + s * perSample;
      const float alpha = map.contains(Chan_Alpha) ? sample[map.chanNo(Chan_Alpha)] : 0.0f;
      for (Channel z : sampleSet) pixelValues_[z] = sample[map.chanNo(z)] / alpha;
      // What the nearer samples let through times this one's alpha: two samples of alpha 0.5 weigh
      // 0.5 and 0.25, which leaves 0.25 for the background. This needs the samples ordered front
      // to back.
      const float weight = (1.0f - covered) * alpha;
      const ztDeepSampleSpread spread = deepSampleSpread(setup_, sample[map.chanNo(depthChannel)], defocusMatte);
      // A sample of another region is passed over before covered grows, so it doesn't hide those
      // behind it.
      if (region_ != kDeepAllSamples && region_ != spread.region) continue;
      convolve(rx, ry, xx, yy, spread, weight, bloomMatte, chromaticMatte);
      covered += weight;
      if (1.0f - covered < kNoTransparencyLeft) break;
    }
    // What the samples let through is spread as black with the background's blur, so that it
    // counts in the weights; otherwise composite() would scale thin samples up to full strength.
    if (covered < 1.0f) {
      for (Channel z : channels_) pixelValues_[z] = 0.0f;
      convolve(rx, ry, xx, yy, background_, 1.0f - covered, 0.0f, 1.0f);
    }
  }

  void convolve(int rx, int ry, int xx, int yy, const ztDeepSampleSpread& spread, float weight, float bloomMatte,
                float chromaticMatte) {
    kernelConvolution(setup_, rx, ry, x_, y_, r_, xx, yy, spread.blurSize,
                      static_cast<unsigned long>(spread.slice), weight, pixelValues_,
                      slices_.colourAccum, slices_.weightAccum, channels_, bloomMatte, chromaticMatte,
                      pixelClip(setup_, rx, ry, spread.blurSize, spread.region),
                      pixelBreathing(setup_, rx, ry, spread.blurSize, spread.region));
  }

  // Lays slice i of channel z under what the nearer slices cover, scaled
  // down where it would overfill the pixel.
  void compositeSlice(int i, Channel z, float* o, float* coverage) const {
    const float* colour = slices_.colourAccum[i][z];
    const float* weight = slices_.weightAccum[i][z];
    for (int c = x_; c < r_; ++c) {
      const float remaining = 1.0f - coverage[c];
      float w = weight[c], f = 1.0f;
      // With 0.7 covered and a weight of 0.5, only 0.3 is left: f is 0.6, a colour of 0.4 adds
      // 0.24, and coverage reaches 1.
      if (w > remaining) {
        f = remaining / w;
        w = remaining;
      }
      o[c] += f * colour[c];
      coverage[c] += w;
    }
  }

  const ztDefocusSetup& setup_;
  const ztDeepDefocusInputs& inputs_;
  const int y_, x_, r_;
  const ChannelSet& channels_;
  const int region_;
  const int width_, height_;
  const ztDeepSampleSpread background_;
  ChannelSet workSet_;
  SliceRows slices_;
  float pixelValues_[kChannelCount] = {};
};

}  // namespace

void deepDefocusRow(const ztDefocusSetup& setup, const ztDeepDefocusInputs& inputs, int y, int x, int r,
                    const ChannelSet& channels, Row& out, int region) {
  // Copying first gives the channels that aren't processed their input values; composite()
  // overwrites the others.
  copyInputRow(*inputs.image, y, x, r, channels, out);
  if (x >= r) return;
  DeepRowDefocus defocus(setup, inputs, y, x, r, channels, region);
  defocus.spreadAllSourceRows();
  defocus.composite(out);
}
