#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "defocus/DefocusSetup.h"
#include "host/ChannelSet.h"
#include "kernels/FieldClip.h"
#include "kernels/KernelSelection.h"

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

// A kernel plane whose rows carry kKernelPadding zeros on both sides, so a
// scatter may read whole vector chunks past a row's ends, and where each row's
// values other than zero lie, so it may skip the zeros at a row's ends.
struct ztPaddedPlane {
  static constexpr int kKernelPadding = 32;
  const float* row0;  // kernel row 0, column 0; columns -kKernelPadding ... width + kKernelPadding - 1 readable
  int stride;
  // Row j's values other than zero lie in kernel columns
  // [nonzero[2j], nonzero[2j + 1]); the two are equal on a row of zeros.
  const int* nonzero;
};

// How the flat defocus spreads a set of channels over the node's kernel bank.
struct ztSpreadPlan {
  ztSpreadPlan() = default;
  ztSpreadPlan(ztSpreadPlan&&) = default;
  ztSpreadPlan& operator=(ztSpreadPlan&&) = default;
  ztSpreadPlan(const ztSpreadPlan&) = delete;  // the padded planes point into its own store
  ztSpreadPlan& operator=(const ztSpreadPlan&) = delete;

  DD::Image::ChannelSet channels;
  std::vector<ztSpreadGroup> groups;
  std::vector<ztBankKernel> kernels;  // by bank index
  // Plane of bank kernel i for group g at [i * groups.size() + g]; null where
  // the kernel has no plane for the group's channels.
  std::vector<const float*> planes;

  // The same planes padded; kernels of equal size share theirs.
  std::vector<ztPaddedPlane> paddedPlanes;
  std::vector<std::vector<float>> paddedStore;
  std::vector<std::vector<int>> nonzeroStore;
  // With field clipping, each plane's rows summed from their starts (see
  // kernelRowSums), indexed as `planes`; empty without.
  std::vector<const float*> rowSums;
  std::vector<std::vector<float>> rowSumStore;

  const float* plane(int kernel, int group) const { return planes[kernel * groups.size() + group]; }
  const ztPaddedPlane& paddedPlane(int kernel, int group) const {
    return paddedPlanes[kernel * groups.size() + group];
  }
  const float* rowSumsOf(int kernel, int group) const { return rowSums[kernel * groups.size() + group]; }
};

// The pass weights of source pixels' clipped kernels, pixel after pixel.
class ztClippedPassWeights {
 public:
  explicit ztClippedPassWeights(const ztSpreadPlan& plan) : plan_(&plan) {}
  // The passes' weights for group g's kernels clipped by `clip`, each raised
  // by its clipped kernel's gain (see clipGain), 0 for a pass not in use,
  // into weights[2 * g + pass] for every group.
  void weigh(const ztKernelPasses& passes, const ztFieldClip& clip, float* weights);

 private:
  // Whether the gains of the pixel before serve `passes` with spans_'s spans.
  bool sameAsBefore(const ztKernelPasses& passes, int rows) const;

  const ztSpreadPlan* plan_;
  ztClipSpans spans_;
  // The pixel before's kernels, kept spans and gains ([2 * group + pass]):
  // a neighbour's disc mostly keeps every span, and with them every gain.
  int kernels_[2] = {-1, -1};
  int passCount_ = 0;
  std::vector<ztClipColumns> spansBefore_;
  std::vector<float> gains_;
};

// Bytes of the padded planes a plan holds over a bank for kernelSize when
// its channels fall into `groups` groups, and their row sums with field
// clipping.
std::uint64_t spreadPlanBytes(int kernelSize, int groups, bool fieldClipping = false);

// How `channels` are spread over the setup's kernel bank.
ztSpreadPlan makeSpreadPlan(const ztDefocusSetup& setup, const DD::Image::ChannelSet& channels);
