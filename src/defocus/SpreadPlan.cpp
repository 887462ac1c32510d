/*
 * Sorts the spread channels into groups that can share a weight row, then tabulates, per bank
 * kernel and group, the plane to scatter with and the data derived from it. makeSpreadPlan settles
 * the groups first, lists the plane pointers next and derives padded copies and, with an active
 * field, row sums last; each step relies on the one before. The listed pointers lead into the
 * setup's kernel bank, which therefore has to outlive them. ztClippedPassWeights reads the row
 * sums to scale pass weights by a gain for the clipping disc.
 */
#include "defocus/SpreadPlan.h"

#include <algorithm>
#include <cstring>

#include "defocus/ChromaticShift.h"
#include "kernels/FieldClip.h"
#include "kernels/KernelBank.h"
#include "kernels/KernelSelection.h"

using namespace DD::Image;

namespace {

// Null means no usable data: the channel number lies past the kernel's planes, or its plane holds
// fewer than `count` values.
const std::vector<float>* planeOf(const ztChannelFloatBuffer& kernel, Channel z) {
  if (static_cast<std::size_t>(z) >= kernel.channels.size()) return nullptr;
  const std::vector<float>& plane = kernel.channels[z];
  return plane.size() >= kernel.count ? &plane : nullptr;
}

// Bit for bit, so that sharing a weight row changes no value.
bool samePlanes(std::span<const ztChannelFloatBuffer> bank, Channel a, Channel b) {
  // Two channels must agree in every kernel of the bank. Both lacking a plane counts as agreement,
  // one lacking it does not.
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

// Without aberration every channel gets offset 0, so the shift classes alone never split a group.
float shiftOffset(const ztChromaticAberration& aberration, Channel z) {
  return aberration.amount != 0.0f ? chromaticOffset(aberration, chromaticClass(z)) : 0.0f;
}

std::vector<float> paddedCopy(const float* plane, int width) {
  const int pad = ztPaddedPlane::kKernelPadding, stride = width + 2 * pad;
  std::vector<float> rows(static_cast<std::size_t>(width) * stride, 0.0f);
  // Only columns are padded: at width 3 and padding p, row 1 starts at 3 + 3p. Reads up to p cells
  // past either end find zeros, not the neighbouring row.
  for (int j = 0; j < width; ++j) std::memcpy(&rows[j * stride + pad], plane + j * width, sizeof(float) * width);
  return rows;
}

// Each row's first column holding a value other than zero and the column
// after its last (-0 counts as zero: it adds nothing either).
std::vector<int> nonzeroColumns(const float* plane, int width) {
  // A row 0, 0, 0.2, 0.5, 0 yields the pair 2, 4; a row of zeros yields 0, 0, an empty range.
  std::vector<int> columns(2 * static_cast<std::size_t>(width), 0);
  for (int j = 0; j < width; ++j) {
    const float* row = plane + static_cast<std::size_t>(j) * width;
    int first = 0, end = width;
    while (first < width && row[first] == 0.0f) ++first;
    while (end > first && row[end - 1] == 0.0f) --end;
    columns[2 * j] = first < end ? first : 0;
    columns[2 * j + 1] = first < end ? end : 0;
  }
  return columns;
}

// Bank kernels come in pairs of one size: `make` derives what a plane needs
// (given the plane and its width) once, and a kernel equal to the previous
// one of its group shares the previous one's; planes without data get `none`.
template <class T, class Make>
void derivePerPlane(const ztSpreadPlan& plan, std::vector<T>& derived, T none, Make make) {
  const std::size_t groups = plan.groups.size();
  // Laid out like `planes`, kernel by kernel: with 3 groups, kernel 2's group 1 is entry 7.
  derived.assign(plan.planes.size(), none);
  for (std::size_t i = 0; i < plan.kernels.size(); ++i) {
    const int width = plan.kernels[i].width;
    for (std::size_t g = 0; g < groups; ++g) {
      const float* plane = plan.planes[i * groups + g];
      if (!plane) continue;
      // Widths are compared before the contents, since memcmp would otherwise read past the end of
      // a smaller previous plane.
      const float* previous = i > 0 ? plan.planes[(i - 1) * groups + g] : nullptr;
      if (previous && plan.kernels[i - 1].width == width &&
          std::memcmp(previous, plane, sizeof(float) * width * width) == 0)
        derived[i * groups + g] = derived[(i - 1) * groups + g];
      else
        derived[i * groups + g] = make(plane, width);
    }
  }
}

void padPlanes(ztSpreadPlan& plan) {
  const int pad = ztPaddedPlane::kKernelPadding;
  derivePerPlane(plan, plan.paddedPlanes, ztPaddedPlane{nullptr, 0, nullptr}, [&](const float* plane, int width) {
    const std::vector<float>& rows = plan.paddedStore.emplace_back(paddedCopy(plane, width));
    const std::vector<int>& nonzero = plan.nonzeroStore.emplace_back(nonzeroColumns(plane, width));
    // The pointer skips the left padding, so column 0 of row j is at j * (width + 2 * pad) and
    // columns down to -pad are readable.
    return ztPaddedPlane{rows.data() + pad, width + 2 * pad, nonzero.data()};
  });
}

// The field clipping's row sums of each plane.
void sumPlaneRows(ztSpreadPlan& plan) {
  derivePerPlane(plan, plan.rowSums, static_cast<const float*>(nullptr), [&](const float* plane, int width) {
    return plan.rowSumStore.emplace_back(kernelRowSums(plane, width)).data();
  });
}

}  // namespace

bool ztClippedPassWeights::sameAsBefore(const ztKernelPasses& passes, int rows) const {
  // The size test comes first: it keeps memcmp within both span arrays and makes the first call,
  // with nothing stored, compute its gains.
  if (passes.count != passCount_ || spansBefore_.size() != static_cast<std::size_t>(rows)) return false;
  for (int k = 0; k < passes.count; ++k)
    if (passes.pass[k].index != kernels_[k]) return false;
  return std::memcmp(spansBefore_.data(), spans_.spans(), sizeof(ztClipColumns) * rows) == 0;
}

void ztClippedPassWeights::weigh(const ztKernelPasses& passes, const ztFieldClip& clip, float* weights) {
  const ztSpreadPlan& plan = *plan_;
  const std::size_t groups = plan.groups.size();
  if (!clip.clips()) {
    for (std::size_t g = 0; g < groups; ++g)
      for (int k = 0; k < 2; ++k) weights[2 * g + k] = k < passes.count ? passes.pass[k].weight : 0.0f;
    return;
  }
  int reach = 0;
  for (int k = 0; k < passes.count; ++k) reach = std::max(reach, plan.kernels[passes.pass[k].index].half);
  // Both passes and every group are clipped by the one disc: its spans are found once.
  spans_.clear();
  spans_.add(clip, -reach, 2 * reach + 1);
  spans_.find();
  // Gains depend on the kernels and spans but not on the pass weights, so pixels differing only in
  // those weights reuse them.
  if (!sameAsBefore(passes, 2 * reach + 1)) {
    gains_.assign(2 * groups, 0.0f);
    for (std::size_t g = 0; g < groups; ++g)
      for (int k = 0; k < passes.count; ++k) {
        const int index = passes.pass[k].index;
        const float* sums = plan.rowSumsOf(index, static_cast<int>(g));
        const ztBankKernel& kernel = plan.kernels[index];
        // Spans start at row -reach, so row dy is entry dy + reach: with reach 4, a kernel of half
        // 2 begins at entry 2. A group without data keeps gain 1.
        gains_[2 * g + k] = sums ? clipGain(sums, kernel.width, kernel.half, spans_.spans(), reach) : 1.0f;
      }
    passCount_ = passes.count;
    for (int k = 0; k < passes.count; ++k) kernels_[k] = passes.pass[k].index;
    spansBefore_.assign(spans_.spans(), spans_.spans() + 2 * reach + 1);
  }
  // A pass weight of 0.5 with gain 0.8 gives 0.4; an unused second pass gives 0.
  for (std::size_t g = 0; g < groups; ++g)
    for (int k = 0; k < 2; ++k) weights[2 * g + k] = k < passes.count ? passes.pass[k].weight * gains_[2 * g + k] : 0.0f;
}

std::uint64_t spreadPlanBytes(int kernelSize, int groups, bool fieldClipping) {
  const int bankSize = kernelBankSize(kernelSize);
  std::uint64_t floats = 0;
  // Counts one plane per distinct size, as equal neighbouring kernels share their derived data.
  // Row sums take width + 1 floats a row, 12 for a width of 3.
  for (int n = 0; n < distinctKernelSizes(bankSize); ++n) {
    const auto width = static_cast<std::uint64_t>(kernelSizeForIndex(kernelsOfSize(n, bankSize).first));
    floats += width * (width + 2 * ztPaddedPlane::kKernelPadding);
    if (fieldClipping) floats += width * (width + 1);
  }
  return floats * static_cast<std::uint64_t>(groups) * sizeof(float);
}

ztSpreadPlan makeSpreadPlan(const ztDefocusSetup& setup, const ChannelSet& channels) {
  const ztChromaticAberration& s = setup.chromatic;
  const std::span<const ztChannelFloatBuffer> bank = setup.kernelBank;
  ztSpreadPlan plan;
  plan.channels = channels;
  for (Channel z : channels) {
    ztSpreadGroup* home = nullptr;
    // Comparing with a group's first channel is enough, because bitwise equality carries over to
    // the other members. The first match wins, so each channel joins one group.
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
  padPlanes(plan);
  if (setup.field.active()) sumPlaneRows(plan);
  return plan;
}
