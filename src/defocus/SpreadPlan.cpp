#include "defocus/SpreadPlan.h"

#include <cstring>

#include "defocus/ChromaticShift.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

namespace {

const std::vector<float>* planeOf(const ztChannelFloatBuffer& kernel, Channel z) {
  if (static_cast<std::size_t>(z) >= kernel.channels.size()) return nullptr;
  const std::vector<float>& plane = kernel.channels[z];
  return plane.size() >= kernel.count ? &plane : nullptr;
}

// Bit for bit, so that sharing a weight row changes no value.
bool samePlanes(const std::vector<ztChannelFloatBuffer>& bank, Channel a, Channel b) {
  for (const ztChannelFloatBuffer& kernel : bank) {
    const std::vector<float>* pa = planeOf(kernel, a);
    const std::vector<float>* pb = planeOf(kernel, b);
    if (!pa || !pb) {
      if (pa != pb) return false;
      continue;
    }
    if (std::memcmp(pa->data(), pb->data(), sizeof(float) * kernel.count) != 0) return false;
  }
  return true;
}

float shiftOffset(const ztSorvelSettings& s, Channel z) {
  return s.kChrAbb != 0.0f ? chromaticOffset(s, chromaticClass(z)) : 0.0f;
}

}  // namespace

ztSpreadPlan makeSpreadPlan(const ztSorvel& node, const ChannelSet& channels) {
  const ztSorvelSettings& s = node.settings;
  const std::vector<ztChannelFloatBuffer>& bank = node.kernelBank;
  ztSpreadPlan plan;
  plan.channels = channels;
  for (Channel z : channels) {
    ztSpreadGroup* home = nullptr;
    for (ztSpreadGroup& g : plan.groups)
      if (shiftOffset(s, g.channels[0]) == shiftOffset(s, z) && samePlanes(bank, g.channels[0], z)) {
        home = &g;
        break;
      }
    if (!home) home = &plan.groups.emplace_back(ztSpreadGroup{chromaticClass(z), {}});
    home->channels.push_back(z);
  }
  for (const ztChannelFloatBuffer& kernel : bank) {
    plan.kernels.push_back({kernel.width, kernel.half});
    for (const ztSpreadGroup& g : plan.groups) {
      const std::vector<float>* plane = planeOf(kernel, g.channels[0]);
      plan.planes.push_back(plane ? plane->data() : nullptr);
    }
  }
  return plan;
}
