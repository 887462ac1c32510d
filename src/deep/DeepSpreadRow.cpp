/*
 * Builds one source row's spread entries from deep samples. The row's deep pixels are fetched and
 * merged, then walked column by column; each sample gets a blur, a slice and a weight, and
 * EntryList turns these into kernel passes, shifts, clipping and values. What the samples leave
 * uncovered becomes one more entry at the background's blur. EntryList collects the fields in
 * separate vectors, and finish() packs them into the single block that the line scatter reads.
 */
#include "deep/DeepSpreadRow.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "deep/DeepDefocus.h"
#include "deep/DeepSampleSpread.h"
#include "deep/DeepSourcePositions.h"
#include "deep/MergedDeepRow.h"
#include "defocus/BloomGain.h"
#include "defocus/MatteValue.h"
#include "defocus/PixelClip.h"
#include "host/Row.h"
#include "kernels/KernelSelection.h"

using namespace DD::Image;

namespace {

// What the deep input is asked for: the samples' channels among those
// spread, their alpha and depths; Z is never a sample's channel.
ChannelSet deepRequest(const ztDeepSpreadSource& source) {
  ChannelSet request = source.values;
  request += Chan_Alpha;
  request &= source.inputs.deep->deepInfo().channels();
  request -= Chan_Z;
  // Alpha is put back because the intersection above drops it when the deep input does not list
  // it.
  request += Chan_Alpha;
  request += Chan_DeepFront;
  request += Chan_DeepBack;
  return request;
}

// The entries of a row as they are found, field by field.
class EntryList {
 public:
  // The source is kept by reference and must outlive the list; with clipping its plan must be set,
  // since it is dereferenced here.
  explicit EntryList(const ztDeepSpreadSource& source) : source_(source), fields_(source.fieldCount()) {
    for (int c = 0; c < source.shiftFields(); ++c) offsets_[c] = chromaticOffset(source.setup.chromatic, c);
    if (source.clipped()) passWeights_.emplace(*source.plan);
  }

  // A spread of `values` (one per spread channel) from column xx, at field
  // position (rx, ry), with `weight`; nothing when no kernel pass keeps a
  // weight.
  void add(int xx, int rx, int ry, const ztDeepSampleSpread& spread, float weight, float chromaticMatte,
           const float* values) {
    const std::span<const ztChannelFloatBuffer> bank = source_.setup.kernelBank;
    const ztKernelPasses passes = selectKernels(spread.blurSize, weight, static_cast<int>(bank.size()));
    // Leaving before anything is pushed keeps all the field vectors as long as columns_, which
    // finish() relies on.
    if (passes.count == 0) return;
    int halfReach = -1;
    // Both pass slots are filled for every entry, an unused one with kernel 0 at weight 0.
    // Stepping by 2 * k requires the kernel and weight fields to alternate in the entry layout.
    for (int k = 0; k < 2; ++k) {
      const bool used = k < passes.count;
      fields_[kEntryKernel0 + 2 * k].push_back(used ? static_cast<float>(passes.pass[k].index) : 0.0f);
      fields_[kEntryWeight0 + 2 * k].push_back(used ? passes.pass[k].weight : 0.0f);
      if (used) halfReach = std::max(halfReach, bank[passes.pass[k].index].half);
    }
    float shifts[kChromaticClassCount] = {};
    for (int c = 0; c < source_.shiftFields(); ++c) {
      shifts[c] = chromaticShift(source_.setup.chromatic, spread.blurSize, chromaticMatte, offsets_[c]);
      fields_[kEntryShift0 + c].push_back(shifts[c]);
    }
    if (source_.clipped()) addClip(pixelClip(source_.setup, rx, ry, spread.blurSize, spread.region), passes);
    ztFieldShift breathing;
    if (source_.breathes()) {
      breathing = pixelBreathing(source_.setup, rx, ry, spread.blurSize, spread.region);
      fields_[source_.breathField()].push_back(breathing.x);
      fields_[source_.breathField() + 1].push_back(breathing.y);
    }
    // The reach is the larger half size of the passes used plus the rows that the shifts can add,
    // so it covers the entry's displaced kernels too.
    const int shiftReach = rowsShifted(shifts, source_.shiftFields(), breathing.y);
    fields_[kEntryReach].push_back(static_cast<float>(halfReach + shiftReach));
    fields_[kEntrySlice].push_back(static_cast<float>(spread.slice));
    for (int c = 0; c < static_cast<int>(source_.values.size()); ++c) fields_[source_.valueField(c)].push_back(values[c]);
    columns_.push_back(xx);
  }

  void addClip(const ztFieldClip& clip, const ztKernelPasses& passes) {
    const int f = source_.clipField();
    fields_[f].push_back(clip.x);
    fields_[f + 1].push_back(clip.y);
    fields_[f + 2].push_back(clip.radius2);
    // Two weights for each plan group, in the order entryView() reads them back after the three
    // disc fields.
    weights_.resize(2 * source_.plan->groups.size());
    passWeights_->weigh(passes, clip, weights_.data());
    for (std::size_t i = 0; i < weights_.size(); ++i) fields_[f + 3 + i].push_back(weights_[i]);
  }

  ztDeepSpreadRow finish() {
    ztDeepSpreadRow row;
    row.count = static_cast<int>(columns_.size());
    row.columns.assign(columns_.begin(), columns_.end());
    row.fields.resize(fields_.size() * columns_.size());
    // Fields lie one after another, so field f of entry i is at f * count + i: with 3 entries,
    // field 2 of entry 1 is at index 7. The empty check avoids indexing an empty vector.
    for (std::size_t f = 0; f < fields_.size(); ++f)
      if (!columns_.empty()) std::memcpy(&row.fields[f * columns_.size()], fields_[f].data(), sizeof(float) * columns_.size());
    return row;
  }

 private:
  const ztDeepSpreadSource& source_;
  float offsets_[kChromaticClassCount] = {};
  std::vector<int> columns_;
  std::vector<std::vector<float>> fields_;
  std::vector<float> weights_;  // of one entry's clipped passes
  std::optional<ztClippedPassWeights> passWeights_;  // with field clipping
};

// Where a merged sample keeps what the spread reads of it.
struct SampleLayout {
  int perSample;
  int alpha;  // -1 when the samples have none
  int depth;
  std::vector<int> values;  // slot of each spread channel, -1 for those the samples lack
};

SampleLayout sampleLayout(const ztDeepSpreadSource& source, const ChannelMap& map) {
  const Channel depth = source.setup.depthChannel == Chan_DeepBack ? Chan_DeepBack : Chan_DeepFront;
  SampleLayout layout{map.size(), map.chanNo(Chan_Alpha), map.chanNo(depth), {}};
  for (Channel z : source.values) layout.values.push_back(map.chanNo(z));
  return layout;
}

}  // namespace

ztDeepSpreadRow deepSpreadRow(const ztDeepSpreadSource& source, int ry) {
  const ztDefocusSetup& setup = source.setup;
  const ztDeepDefocusInputs& inputs = source.inputs;
  // An empty span has to leave here, because clamping its ends would still give at least one
  // column.
  if (!inputs.deep || setup.kernelBank.empty() || source.x >= source.r) return {};
  // In a format 100 wide, [-5, 3) fetches [0, 3), while [-10, -4), wholly outside, still fetches
  // the edge column [0, 1).
  const int c0 = clampedDeepColumn(setup.format, source.x), c1 = clampedDeepColumn(setup.format, source.r - 1) + 1;
  DeepPlane plane;
  if (!inputs.deep->deepEngine(Box(c0, ry, c1, ry + 1), deepRequest(source), plane)) return {};
  if (ry < plane.box().y() || ry >= plane.box().t()) return {};
  const ztMergedDeepRow merged = mergeDeepRow(plane, ry);
  const SampleLayout layout = sampleLayout(source, merged.channels);

  // Channels the samples lack spread the flat image's value at the clamped
  // position, which this fetch covers wherever the span lies.
  Row flat(c0, c1);
  flat.get(*inputs.image, ry, c0, c1, source.values);
  // Mattes are fetched over the unclamped span and read at xx, unlike the deep samples and the
  // flat image, which are read at rx.
  Row mattes(source.x, source.r);
  if (inputs.mattes && !setup.matteChannels.empty())
    mattes.get(*inputs.mattes, ry, source.x, source.r, setup.matteChannels);

  std::vector<Channel> channels;
  for (Channel z : source.values) channels.push_back(z);
  const std::size_t valueCount = channels.size();
  std::vector<float> values(valueCount);
  const bool bloomOnly = setup.outputType == kLensBloom;
  const float threshold = setup.bloom.threshold;
  // It does not depend on the pixel, so it is worked out once for the row.
  const ztDeepSampleSpread background = deepBackgroundSpread(setup);
  EntryList entries(source);
  for (int xx = source.x; xx < source.r; ++xx) {
    const int rx = clampedDeepColumn(setup.format, xx);
    // The deep input may deliver fewer columns than requested; those missing get no entry, not
    // even a background one.
    if (rx < merged.x || rx >= merged.r) continue;
    const float defocusMatte = matteValue(setup.defocusMatte, mattes, xx);
    const float chromaticMatte = matteValue(setup.chromaticMatte, mattes, xx);
    const float gain = bloomGain(setup.bloom, setup.format, rx, ry, matteValue(setup.bloomMatte, mattes, xx));
    // Nearest first, each sample weighted by the transparency left in front of it.
    float covered = 0.0f;
    const float* sample = merged.samples(rx);
    for (std::size_t s = 0; s < merged.sampleCount(rx); ++s, sample += layout.perSample) {
      // Without alpha the weight is 0, so the pixel's whole transparency goes to the background
      // entry.
      const float a = layout.alpha >= 0 ? sample[layout.alpha] : 0.0f;
      const float w = (1.0f - covered) * a;
      const ztDeepSampleSpread spread = deepSampleSpread(setup, sample[layout.depth], defocusMatte);
      // A sample of another region is passed over before covered grows, so it does not hide those
      // behind it: a front sample of alpha 0.5 leaves the back region's first sample its full
      // weight.
      if (source.region != kDeepAllSamples && spread.region != source.region) continue;
      for (std::size_t c = 0; c < valueCount; ++c) {
        const int slot = layout.values[c];
        // Sample colours are divided by alpha because the weight multiplies it in again: 0.3 at
        // alpha 0.5 spreads as 0.6 with a weight of 0.5 when nothing lies in front. The flat
        // image's values are used undivided.
        const float v = slot >= 0 ? sample[slot] / a : flat[channels[c]][rx];
        values[c] = bloomedValue(bloomOnly, gain, threshold, channels[c], v);
      }
      entries.add(xx, rx, ry, spread, w, chromaticMatte, values.data());
      covered = covered + w;
      // Once less than kNoTransparencyLeft remains, samples farther back are skipped.
      if (1.0f - covered < kNoTransparencyLeft) break;
    }
    // The transparency left spreads nothing but weight, far away.
    if (covered < 1.0f) {
      // The remainder has black values, a bloom matte of 0 and a chromatic matte of 1. It is added
      // whichever region is being spread, weighted by what that region's own samples left: after
      // alphas 0.5 and 0.5 it gets 0.25.
      const float remainderGain = bloomGain(setup.bloom, setup.format, rx, ry, 0.0f);
      for (std::size_t c = 0; c < valueCount; ++c)
        values[c] = bloomedValue(bloomOnly, remainderGain, threshold, channels[c], 0.0f);
      entries.add(xx, rx, ry, background, 1.0f - covered, 1.0f, values.data());
    }
  }
  return entries.finish();
}
