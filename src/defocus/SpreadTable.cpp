/*
 * Turns source rows into rows of spread parameters, stored as extra image channels beside the
 * values to be spread. spreadPlanes first assigns a channel to each parameter in use; prepare then
 * fixes the setup, plan, area and layout for one opening. From there lend takes a row from the row
 * store, which on a miss fetches it through the host, whose engine call ends in fillSpreadRow, and
 * then applies the row edit if one is set. A plane left at Chan_Black means that its feature is
 * off, and the filling code tests for that rather than looking at the setup again.
 */
#include "defocus/SpreadTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "defocus/BloomGain.h"
#include "defocus/MatteValue.h"
#include "defocus/PixelClip.h"
#include "defocus/SourcePixel.h"
#include "kernels/KernelSelection.h"

using namespace DD::Image;

ChannelSet ztSpreadPlanes::all() const {
  ChannelSet set = values;
  for (Channel z : {reach, slice, kernel0, weight0, kernel1, weight1}) set += z;
  for (Channel z : shift) set += z;
  set += signedBlur;
  for (Channel z : clip) set += z;
  for (Channel z : clipWeight) set += z;
  for (Channel z : breath) set += z;
  return set;
}

ztSpreadPlanes spreadPlanes(const ChannelSet& values, bool chromatic, bool signedBlur, int clipGroups,
                            bool breathing) {
  ztSpreadPlanes p;
  p.values = values;
  int next = kChannelCount - 1;
  // Hands out channels from the top down, skipping those in `values`: if the highest one is a
  // value, reach gets the next free one below it. The order of the calls below thus fixes the
  // layout, and switching a feature on moves the fields assigned after it.
  auto freeChannel = [&] {
    while (next > Chan_Black && values.contains(static_cast<Channel>(next))) --next;
    return static_cast<Channel>(next--);
  };
  for (Channel* field : {&p.reach, &p.slice, &p.kernel0, &p.weight0, &p.kernel1, &p.weight1}) *field = freeChannel();
  if (chromatic)
    for (Channel& z : p.shift) z = freeChannel();
  if (signedBlur) p.signedBlur = freeChannel();
  if (clipGroups > 0) {
    for (Channel& z : p.clip) z = freeChannel();
    // Two passes per group, so 3 groups take 6 planes, ordered as [2 * group + pass].
    for (int i = 0; i < 2 * clipGroups; ++i) p.clipWeight.push_back(freeChannel());
  }
  if (breathing)
    for (Channel& z : p.breath) z = freeChannel();
  return p;
}

ztSpreadPlanes spreadPlanes(const ChannelSet& values, const ztDefocusSetup& setup, const ztSpreadPlan& plan,
                            bool signedBlur) {
  ztSpreadPlanes planes = spreadPlanes(values, setup.chromatic.amount != 0.0f, signedBlur,
                                       setup.field.active() ? static_cast<int>(plan.groups.size()) : 0,
                                       setup.field.breathes());
  planes.clipDarkens = setup.field.darken;
  return planes;
}

// The order matters: invalidate comes first because it also clears the edit, so editRows has to be
// called after this. The members must be set before validate, since _validate publishes the box
// and channels from them. The row store is given the same area and planes that lend later asks the
// host for.
void ztSpreadTable::prepare(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, const ztSpreadPlan& plan,
                            const Box& area, const ztSpreadPlanes& planes, const std::vector<int>& gathers) {
  invalidate();
  setup_ = setup;
  inputs_ = inputs;
  plan_ = &plan;
  area_ = area;
  planes_ = planes;
  validate(true);
  request(area, planes.all(), 1);
  rows_.prepare(area.y(), gathers, area.x(), area.r(), planes.all());
}

std::shared_ptr<const float[]> ztSpreadTable::lend(int ry, bool counted, Row& out) {
  return rows_.lend(ry, counted,
                    [this](int y, Row& row) {
                      // Through the host's cache: where the revealed
                      // background read the whole area, the row is there.
                      row.get(*this, y, area_.x(), area_.r(), planes_.all());
                      if (edit_) edit_(y, row);
                    },
                    out);
}

void ztSpreadTable::close() {
  Iop::close();
  rows_.clear();
}

// Unlike close, this also forgets the edit, which belongs to the opening that set it.
void ztSpreadTable::invalidate() {
  Iop::invalidate();
  rows_.clear();
  edit_ = nullptr;
}

void ztSpreadTable::_validate(bool) {
  info_.format(setup_.format);
  info_.setBox(area_);
  info_.channels(planes_.all());
}

// The columns must lie inside the area as well as the row: area columns [0, 100) cover a read of
// [10, 100) but not one of [10, 101).
bool ztSpreadTable::covers(int ry, int x, int r, const ChannelSet& values) const {
  return valid() && ry >= area_.y() && ry < area_.t() && x >= area_.x() && r <= area_.r() &&
         planes_.values.contains(values);
}

namespace {

// Depth is read at the column clamped to the format's width.
int depthColumn(const ztDefocusSetup& setup, int x) {
  // For a width of 1920, column -5 gives 0 and column 2000 gives 1919.
  const int width = setup.format.r() - setup.format.x();
  return std::max(0, std::min(x, width - 1));
}

struct ValuePlane {
  Channel z;
  const float* source;
  float* spread;
};

// The clipping planes of a row being filled.
class ClipRows {
 public:
  // Without clipping the pointers stay null and the weights empty, which store takes as its sign
  // to do nothing.
  ClipRows(const ztSpreadPlanes& p, const ztSpreadPlan& plan, Row& out) : passWeights_(plan) {
    if (!p.clipped()) return;
    for (int c = 0; c < 3; ++c) clip_[c] = out.writable(p.clip[c]);
    for (Channel z : p.clipWeight) weight_.push_back(out.writable(z));
    weights_.resize(weight_.size());
  }

  // Pixel xx's disc and each group's pass weights (0 for a pass not used).
  void store(int xx, const ztFieldClip& clip, const ztKernelPasses& passes, bool spread) {
    if (!clip_[0]) return;
    clip_[0][xx] = clip.x;
    clip_[1][xx] = clip.y;
    clip_[2][xx] = clip.radius2;
    if (spread)
      passWeights_.weigh(passes, clip, weights_.data());
    else
      std::fill(weights_.begin(), weights_.end(), 0.0f);
    for (std::size_t i = 0; i < weight_.size(); ++i) weight_[i][xx] = weights_[i];
  }

 private:
  float* clip_[3] = {};
  std::vector<float*> weight_;
  std::vector<float> weights_;
  ztClippedPassWeights passWeights_;
};

}  // namespace

void fillSpreadRow(const ztDefocusSetup& setup, const ztDefocusInputs& inputs, const ztSpreadPlan& plan, int ry,
                   int x, int r, const ztSpreadPlanes& p, Row& out) {
  Iop& image = *inputs.image;

  Row source(x, r);
  source.get(image, ry, x, r, p.values);
  // Beyond the format the depth is the edge column's, wherever the span lies.
  const int depthX = depthColumn(setup, x), depthR = depthColumn(setup, r - 1) + 1;
  // At least one column is read even when the span lies wholly outside: for a width of 1920,
  // [2000, 2100) becomes [1919, 1920).
  Row depth(depthX, depthR);
  depth.get(image, ry, depthX, depthR, ChannelSet(setup.depthChannel));
  Row mattes(x, r);
  if (inputs.mattes && !setup.matteChannels.empty()) mattes.get(*inputs.mattes, ry, x, r, setup.matteChannels);

  std::vector<ValuePlane> values;
  // Source and result share a channel number but are different rows, so the unbloomed source stays
  // readable while `out` is filled.
  for (Channel z : p.values) values.push_back({z, source[z], out.writable(z)});
  float* reach = out.writable(p.reach);
  float* slice = out.writable(p.slice);
  float* kernel[2] = {out.writable(p.kernel0), out.writable(p.kernel1)};
  float* weight[2] = {out.writable(p.weight0), out.writable(p.weight1)};
  float* signedBlur = p.signedBlur != Chan_Black ? out.writable(p.signedBlur) : nullptr;
  float* breath[2] = {};
  if (p.breathes())
    for (int c = 0; c < 2; ++c) breath[c] = out.writable(p.breath[c]);
  ClipRows clipRows(p, plan, out);
  float* shift[kChromaticClassCount] = {};
  float offset[kChromaticClassCount] = {};
  if (p.chromatic())
    for (int c = 0; c < kChromaticClassCount; ++c) {
      shift[c] = out.writable(p.shift[c]);
      // The offset depends on the class alone, so it is worked out once per row and not for each
      // pixel.
      offset[c] = chromaticOffset(setup.chromatic, c);
    }

  const float* depthValues = depth[setup.depthChannel];
  const int bankSize = static_cast<int>(setup.kernelBank.size());
  const bool bloomOnly = setup.outputType == kLensBloom;
  for (int xx = x; xx < r; ++xx) {
    // Depth, clipping, breathing and bloom gain take this clamped column, while mattes, source
    // values and everything written use xx itself.
    const int dx = depthColumn(setup, xx);
    const float defocusMatte = matteValue(setup.defocusMatte, mattes, xx);
    const ztSourcePixel pixel = sourcePixel(setup, depthValues[dx], defocusMatte);
    const ztKernelPasses passes = bankSize > 0 ? selectKernels(pixel.blurSize, 1.0f, bankSize) : ztKernelPasses{};

    // Stays -1 if the pixel is not spread or has no pass, and the reach below then becomes -1 too.
    int halfReach = -1;
    for (int k = 0; k < 2; ++k) {
      const bool used = pixel.spread && k < passes.count;
      // A pass not in use is written as index 0 with weight 0, so the weight, not the index, tells
      // whether there is one.
      kernel[k][xx] = used ? static_cast<float>(passes.pass[k].index) : 0.0f;
      weight[k][xx] = used ? passes.pass[k].weight : 0.0f;
      if (used) halfReach = std::max(halfReach, setup.kernelBank[passes.pass[k].index].half);
    }
    clipRows.store(xx, pixelClip(setup, dx, ry, pixel.blurSize, pixel.region), passes, pixel.spread);
    slice[xx] = static_cast<float>(pixel.slice);
    // A blur of 6 in front of the focal plane is stored as -6, so one plane carries both size and
    // side.
    if (signedBlur) signedBlur[xx] = pixel.region == kRegionFront ? -pixel.blurSize : pixel.blurSize;

    ztFieldShift breathing;
    if (breath[0]) {
      breathing = pixelBreathing(setup, dx, ry, pixel.blurSize, pixel.region);
      breath[0][xx] = breathing.x;
      breath[1][xx] = breathing.y;
    }
    // Kept for the reach below, along with being written to the planes.
    float shifts[kChromaticClassCount] = {};
    if (p.chromatic()) {
      const float chromaticMatte = matteValue(setup.chromaticMatte, mattes, xx);
      for (int c = 0; c < kChromaticClassCount; ++c)
        shift[c][xx] = shifts[c] = chromaticShift(setup.chromatic, pixel.blurSize, chromaticMatte, offset[c]);
    }
    const int shiftReach = rowsShifted(shifts, p.chromatic() ? kChromaticClassCount : 0, breathing.y);
    // The larger kernel's half plus the rows the shifts can add: halves of 7 and 8 with a shift of
    // 2 rows give 10. Only the vertical part of breathing enters, as reach counts rows.
    reach[xx] = halfReach < 0 ? -1.0f : static_cast<float>(halfReach + shiftReach);

    const float bloomMatte = matteValue(setup.bloomMatte, mattes, xx);
    // One gain per pixel serves all its values; bloomedValue gets the channel too, along with the
    // threshold.
    const float gain = bloomGain(setup.bloom, setup.format, dx, ry, bloomMatte);
    for (const ValuePlane& v : values)
      v.spread[xx] = bloomedValue(bloomOnly, gain, setup.bloom.threshold, v.z, v.source[xx]);
  }
}
