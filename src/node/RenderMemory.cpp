/*
 * Estimates the memory a frame's defocus needs, part by part. renderMemoryInputs gathers sizes and
 * switches from the node, and renderMemoryParts turns them into byte counts without touching the
 * node again, so a caller can adjust the inputs in between.
 */
#include "node/RenderMemory.h"

#include <algorithm>

#include "deep/DeepDefocusFrame.h"
#include "defocus/ChromaticShift.h"
#include "defocus/FlatDefocusFrame.h"
#include "defocus/RowBlocks.h"
#include "defocus/SpreadPlan.h"
#include "kernels/HeroKernel.h"
#include "kernels/KernelBank.h"
#include "lens/Enumerations.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

namespace {

// A negative number cast directly would wrap to a huge count, so it becomes 0.
std::uint64_t u64(long long v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0; }

// Source rows the blocks in flight gather: a block's reach above and below,
// and for each thread the blocks it may run ahead by (as measured, at most
// about 13 rows a thread).
std::uint64_t heldSourceRows(const ztRenderMemoryInputs& in) {
  const std::uint64_t half = u64(in.kernelSize / 2);
  const std::uint64_t rows = u64(in.output.h()) + 2 * half;
  // Never more than the whole table: the output's rows plus half a kernel above and below.
  return std::min(rows, 2 * half + ztRowBlocks::kLines + 2 * ztRowBlocks::kLines * std::uint64_t{in.threads});
}

int clipGroups(const ztRenderMemoryInputs& in) { return in.fieldClipping ? in.kernelGroups : 0; }

void addSpreadTables(const ztRenderMemoryInputs& in, int span, std::vector<ztRenderMemoryPart>& parts) {
  const std::uint64_t half = u64(in.kernelSize / 2), held = heldSourceRows(in);
  if (in.deepRegions == 0) {
    // The background is found from every row of the table at once.
    const std::uint64_t rows = in.revealBackground ? u64(in.output.h()) + 2 * half : held;
    parts.push_back({"spread table rows", rows * spreadTableRowBytes(span, in.spreadChannels, in.chromatic,
                                                                     in.revealBackground, clipGroups(in), in.breathing)});
    if (in.revealBackground)
      parts.push_back({"revealed background",
                       revealedBackgroundBytes(span, static_cast<int>(u64(in.output.h()) + 2 * half), in.spreadChannels)});
    return;
  }
  // Width and rows are kept at 1 or more because they divide below.
  const std::uint64_t width = std::max<std::uint64_t>(1, u64(in.output.w()));
  const std::uint64_t rows = std::max<std::uint64_t>(1, in.deepPixels / width);
  // An entry per merged sample and one for each pixel's transparent remainder.
  const std::uint64_t entriesPerRow = (in.deepSamples + in.deepPixels) / rows * u64(span) / width;
  // With 1920 x 1080 deep pixels, three samples each and a span of 2020: 8294400 / 1080 = 7680
  // entries a row, times 2020 / 1920 = 8080.
  parts.push_back({"deep spread table rows", u64(in.deepRegions) * held * entriesPerRow *
                                                 deepSpreadEntryBytes(in.spreadChannels, in.chromatic, clipGroups(in), in.breathing)});
}

}  // namespace

// deepPixels and deepSamples stay 0 here: a caller has to fill them in, or the deep tables count
// as 0 bytes.
ztRenderMemoryInputs renderMemoryInputs(ztSorvel& node, unsigned threads, bool kernelsKnown) {
  const ztSorvelSettings& s = node.settings;
  ztRenderMemoryInputs in;
  in.output = node.info().box();
  in.defocuses = s.outputType == kDefocusedImage || s.outputType == kLensBloom;
  // Asking for the padded size may read the frame's depths, so kernelsKnown needs the node's
  // inputs open.
  in.kernelSize = kernelsKnown && in.defocuses ? node.paddedKernelSize() : s.max_kernelsize;
  ChannelSet spread = s.processChannels;
  // The set of all channels is replaced by those the node has, so that size() counts real ones.
  if (spread.all()) spread = node.info().channels();
  in.spreadChannels = static_cast<int>(spread.size());
  in.chromatic = s.kChrAbb != 0.0f;
  // Channels share kernel planes unless the kernel image or the chromatic shift tells them apart.
  in.kernelGroups = s.kernelType == kKernelInput ? in.spreadChannels
                    : in.chromatic               ? std::min(in.spreadChannels, int{kChromaticClassCount})
                                                 : 1;
  in.revealBackground = s.revealBackground || s.lensEdges;
  in.fieldClipping = node.fieldBokeh().active();
  in.breathing = node.fieldBokeh().breathes();
  in.slices = std::max(1, s.correctiveSlices);
  const bool deep = node.node_input(kInputDeep) != nullptr;
  // Integrated together, the samples fill one table; apart, front and back take one each, so only
  // kFocusBoth needs two.
  in.deepRegions = !deep ? 0 : !s.integrateFrontAndBackSeperately ? 1 : s.focusOutput == kFocusBoth ? 2 : 1;
  in.threads = std::max(1u, threads);
  return in;
}

std::vector<ztRenderMemoryPart> renderMemoryParts(const ztRenderMemoryInputs& in) {
  std::vector<ztRenderMemoryPart> parts;
  if (!in.defocuses || in.kernelSize <= 0) return parts;
  // Pixels outside the box can still reach into it, so a row is half a kernel wider on each side:
  // 1920 with kernel size 101 gives 2020.
  const int span = in.output.w() + 2 * (in.kernelSize / 2);
  parts.push_back({"kernel bank",
                   kernelBankBytes(in.kernelSize, in.spreadChannels) + heroKernelBytes(in.kernelSize, in.spreadChannels) +
                       spreadPlanBytes(in.kernelSize, in.kernelGroups, in.fieldClipping),
                   true});
  addSpreadTables(in, span, parts);
  parts.push_back({"accumulators of " + std::to_string(in.threads) + " threads",
                   in.threads * sliceAccumulatorBytes(in.output.w(), in.slices, in.spreadChannels, in.kernelGroups)});
  // Without deep input there are 0 regions, yet the flat path has its own blocks, so at least one
  // set is counted.
  const std::uint64_t regions = std::max<std::uint64_t>(1, u64(in.deepRegions));
  parts.push_back({"output blocks in flight",
                   regions * 2 * (in.threads + 1) * ztRowBlocks::blockBytes(in.output.w(), in.spreadChannels)});
  return parts;
}
