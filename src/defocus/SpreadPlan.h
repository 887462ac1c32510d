#pragma once

#include <vector>

#include "host/ChannelSet.h"

class ztSorvel;

// Channels whose kernels are identical in every bank kernel and whose
// footprints shift alike receive identical weight rows, so they share one.
struct ztSpreadGroup {
  int shiftClass;  // chromatic class whose shift plane the group follows
  std::vector<DD::Image::Channel> channels;
};

struct ztBankKernel {
  int width;
  int half;
};

// How the flat defocus spreads a set of channels over the node's kernel bank.
struct ztSpreadPlan {
  DD::Image::ChannelSet channels;
  std::vector<ztSpreadGroup> groups;
  std::vector<ztBankKernel> kernels;  // by bank index
  // Plane of bank kernel i for group g at [i * groups.size() + g]; null where
  // the kernel has no plane for the group's channels.
  std::vector<const float*> planes;

  const float* plane(int kernel, int group) const { return planes[kernel * groups.size() + group]; }
};

ztSpreadPlan makeSpreadPlan(const ztSorvel& node, const DD::Image::ChannelSet& channels);
