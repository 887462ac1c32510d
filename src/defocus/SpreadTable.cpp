#include "defocus/SpreadTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "defocus/BloomGain.h"
#include "defocus/SourcePixel.h"
#include "kernels/KernelSelection.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

ChannelSet ztSpreadPlanes::all() const {
  ChannelSet set = values;
  for (Channel z : {reach, slice, kernel0, weight0, kernel1, weight1}) set += z;
  for (Channel z : shift) set += z;
  return set;
}

ztSpreadPlanes spreadPlanes(const ChannelSet& values, bool chromatic) {
  ztSpreadPlanes p;
  p.values = values;
  int next = kChannelCount - 1;
  auto freeChannel = [&] {
    while (next > Chan_Black && values.contains(static_cast<Channel>(next))) --next;
    return static_cast<Channel>(next--);
  };
  for (Channel* field : {&p.reach, &p.slice, &p.kernel0, &p.weight0, &p.kernel1, &p.weight1}) *field = freeChannel();
  if (chromatic)
    for (Channel& z : p.shift) z = freeChannel();
  return p;
}

void ztSpreadTable::prepare(const Box& area, const ztSpreadPlanes& planes) {
  invalidate();
  area_ = area;
  planes_ = planes;
  validate(true);
  request(area, planes.all(), 1);
}

void ztSpreadTable::_validate(bool) {
  info_.format(node_.format());
  info_.setBox(area_);
  info_.channels(planes_.all());
}

bool ztSpreadTable::covers(int ry, int x, int r, const ChannelSet& values) const {
  return valid() && ry >= area_.y() && ry < area_.t() && x >= area_.x() && r <= area_.r() &&
         planes_.values.contains(values);
}

namespace {

// Depth is read at the column clamped to the format's width.
int depthColumn(const ztSorvel& node, int x) {
  const int width = node.format().r() - node.format().x();
  return std::max(0, std::min(x, width - 1));
}

float matteValue(bool used, const Row& mattes, Channel z, int x) { return used ? mattes[z][x] : 1.0f; }

struct ValuePlane {
  Channel z;
  const float* source;
  float* spread;
};

}  // namespace

void ztSpreadTable::fill(int ry, int x, int r, const ztSpreadPlanes& p, Row& out) const {
  const ztSorvel& node = node_;
  const ztSorvelSettings& s = node.settings;
  Iop& image = *node.input(ztSorvel::kInputImage);

  Row source(x, r);
  source.get(image, ry, x, r, p.values);
  // Beyond the format the depth is the edge column's, wherever the span lies.
  const int depthX = depthColumn(node, x), depthR = depthColumn(node, r - 1) + 1;
  Row depth(depthX, depthR);
  depth.get(image, ry, depthX, depthR, ChannelSet(s.depthChannel));
  Row mattes(x, r);
  Iop* matteInput = node.input(ztSorvel::kInputMattes);
  if (matteInput && !node.matteChannels.empty()) mattes.get(*matteInput, ry, x, r, node.matteChannels);

  std::vector<ValuePlane> values;
  for (Channel z : p.values) values.push_back({z, source[z], out.writable(z)});
  float* reach = out.writable(p.reach);
  float* slice = out.writable(p.slice);
  float* kernel[2] = {out.writable(p.kernel0), out.writable(p.kernel1)};
  float* weight[2] = {out.writable(p.weight0), out.writable(p.weight1)};
  float* shift[kChromaticClassCount] = {};
  float offset[kChromaticClassCount] = {};
  if (p.chromatic())
    for (int c = 0; c < kChromaticClassCount; ++c) {
      shift[c] = out.writable(p.shift[c]);
      offset[c] = chromaticOffset(s, c);
    }

  const float* depthValues = depth[s.depthChannel];
  const int bankSize = static_cast<int>(node.kernelBank.size());
  const bool bloomOnly = s.outputType == kLensBloom;
  for (int xx = x; xx < r; ++xx) {
    const int dx = depthColumn(node, xx);
    const float defocusMatte = matteValue(node.hasDefocusMatte, mattes, s.defocusMatteChannel, xx);
    const ztSourcePixel pixel =
        sourcePixel(node.lens, s.focusOutput, node.correctiveSliceDepths,
                    sliceCount(s.correctiveSlices), node.kernelSize, depthValues[dx], defocusMatte);
    const KernelPasses passes = bankSize > 0 ? selectKernels(pixel.blurSize, 1.0f, bankSize) : KernelPasses{};

    int halfReach = -1;
    for (int k = 0; k < 2; ++k) {
      const bool used = pixel.spread && k < passes.count;
      kernel[k][xx] = used ? static_cast<float>(passes.pass[k].index) : 0.0f;
      weight[k][xx] = used ? passes.pass[k].weight : 0.0f;
      if (used) halfReach = std::max(halfReach, node.kernelBank[passes.pass[k].index].half);
    }
    slice[xx] = static_cast<float>(pixel.slice);

    // A shifted footprint reaches as many rows further as its shift, plus one
    // for the truncation.
    int shiftReach = 0;
    if (p.chromatic()) {
      const float chromaticMatte = matteValue(node.hasChromaticMatte, mattes, s.chromicAberrationMatteChannel, xx);
      for (int c = 0; c < kChromaticClassCount; ++c) {
        shift[c][xx] = chromaticShift(s, pixel.blurSize, chromaticMatte, offset[c]);
        shiftReach = std::max(shiftReach, static_cast<int>(std::fabs(shift[c][xx])) + 1);
      }
    }
    reach[xx] = halfReach < 0 ? -1.0f : static_cast<float>(halfReach + shiftReach);

    const float bloomMatte = matteValue(node.hasBloomMatte, mattes, s.bloomMatteChannel, xx);
    const float gain = bloomGain(s, node.format(), dx, ry, bloomMatte);
    for (const ValuePlane& v : values) v.spread[xx] = bloomedValue(bloomOnly, gain, s.bloomThreshold, v.z, v.source[xx]);
  }
}
