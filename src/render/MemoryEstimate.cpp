#include "render/MemoryEstimate.h"

#include <algorithm>

#include "deep/DeepSpreadRow.h"
#include "defocus/RowBlocks.h"
#include "defocus/SliceAccumulators.h"
#include "defocus/SpreadPlan.h"
#include "defocus/SpreadTable.h"
#include "kernels/KernelBank.h"
#include "lens/Enumerations.h"
#include "node/InputNumbers.h"
#include "node/ztSorvel.h"

namespace sorvel {

using namespace DD::Image;

namespace {

constexpr std::uint64_t kFloat = sizeof(float);
// The image library keeps a sample count, capacity and running capacity per
// deep pixel, and while reading a pointer per pixel and channel and about as
// much again for the counts (as measured).
constexpr std::uint64_t kDeepPixelBytes = 3 * sizeof(unsigned);
constexpr std::uint64_t kDeepPointerBytes = sizeof(void*);
constexpr std::uint64_t kDeepReadingPixelBytes = 12;
// The spread table's own fields of a source pixel: reach, slice and two
// kernel passes of index and weight.
constexpr int kSpreadFields = 6;

std::uint64_t u64(long long v) { return v > 0 ? static_cast<std::uint64_t>(v) : 0; }

// When a part is held: through the whole frame, or only while the files are
// read, or from the first row to the output written (the tables keep their
// rows' buffers and the allocator freed memory till then, as measured).
enum Stage { kWholeFrame, kReading, kRendering, kStages };

class Parts {
 public:
  void add(Stage stage, std::string what, std::uint64_t bytes) {
    if (bytes == 0) return;
    memory_.parts.push_back({std::move(what), bytes});
    stages_[stage] += bytes;
  }
  FrameMemory done() {
    std::stable_sort(memory_.parts.begin(), memory_.parts.end(),
                     [](const MemoryPart& a, const MemoryPart& b) { return a.bytes > b.bytes; });
    memory_.total = stages_[kWholeFrame] + std::max(stages_[kReading], stages_[kRendering]);
    return std::move(memory_);
  }

 private:
  FrameMemory memory_;
  std::uint64_t stages_[kStages] = {};
};

std::string quoted(const std::string& path) { return "'" + path + "'"; }

void addInputs(const FrameMemoryInputs& in, Parts& parts) {
  std::uint64_t reading = 0;
  for (const FrameMemoryInputs::FlatRead& read : in.flatReads) {
    parts.add(kWholeFrame, "input planes of " + quoted(read.path), read.bytes.kept);
    reading = std::max(reading, read.bytes.whileReading);
  }
  if (!in.deepPath.empty()) {
    parts.add(kWholeFrame, "deep samples of " + quoted(in.deepPath),
              in.deepSamples * in.deepBytesPerSample + in.deepPixels * kDeepPixelBytes);
    reading = std::max(reading, in.deepPixels * (u64(in.deepChannels) * kDeepPointerBytes + kDeepReadingPixelBytes) +
                                    in.deepReadingBytes);
  }
  parts.add(kReading, "buffers while reading", reading);
  parts.add(kWholeFrame, "row caches", in.rowCacheBytes);
}

// Source rows the blocks in flight gather: a block's reach above and below,
// and for each thread the blocks it may run ahead by (as measured, at most
// about 13 rows a thread).
std::uint64_t heldSourceRows(const FrameMemoryInputs& in) {
  const std::uint64_t half = u64(in.kernelSize / 2);
  const std::uint64_t rows = u64(in.output.h()) + 2 * half;
  return std::min(rows, 2 * half + ztRowBlocks::kLines + 2 * ztRowBlocks::kLines * std::uint64_t{in.threads});
}

void addDefocus(const FrameMemoryInputs& in, Parts& parts) {
  const std::uint64_t half = u64(in.kernelSize / 2), channels = u64(in.spreadChannels);
  const std::uint64_t span = u64(in.output.w()) + 2 * half;
  const std::uint64_t hero = u64(in.kernelSize) * u64(in.kernelSize) * channels * kFloat;
  parts.add(kWholeFrame, "kernel bank", kernelBankBytes(in.kernelSize, in.spreadChannels) + hero +
                                           spreadPlanBytes(in.kernelSize, in.kernelGroups, in.fieldClipping));
  const std::uint64_t held = heldSourceRows(in);
  const std::uint64_t shifts = in.chromatic ? kChromaticClassCount : 0;
  const std::uint64_t clipFields = in.fieldClipping ? 3 + 2 * u64(in.kernelGroups) : 0;
  if (in.deepPath.empty()) {
    const std::uint64_t planes = channels + kSpreadFields + shifts + clipFields + (in.revealBackground ? 1 : 0);
    parts.add(kRendering, "spread table rows", held * span * planes * kFloat);
    // The background found behind nearer slices: at most a layer of values per source pixel.
    if (in.revealBackground)
      parts.add(kRendering, "revealed background", (u64(in.output.h()) + 2 * half) * span * (channels + 1) * kFloat);
  } else {
    const std::uint64_t width = std::max<std::uint64_t>(1, u64(in.output.w()));
    const std::uint64_t rows = std::max<std::uint64_t>(1, in.deepPixels / width);
    // An entry per merged sample and one for each pixel's transparent remainder.
    const std::uint64_t entriesPerRow = (in.deepSamples + in.deepPixels) / rows * span / width;
    const std::uint64_t entryBytes = sizeof(int) + (kSpreadFields + shifts + clipFields + channels) * kFloat;
    parts.add(kRendering, "deep spread table rows", u64(in.deepRegions) * held * entriesPerRow * entryBytes);
  }
  const std::uint64_t width = u64(in.output.w()) + 2 * ztSliceAccumulators::kSlack + ztSliceAccumulators::kLanes;
  const std::uint64_t rowsPerLine = channels + u64(in.kernelGroups);
  parts.add(kRendering, "accumulators of " + std::to_string(in.threads) + " threads",
            in.threads * (u64(in.slices) * ztRowBlocks::kLines * rowsPerLine + 1) * width * kFloat);
  const std::uint64_t regions = std::max<std::uint64_t>(1, u64(in.deepRegions));
  parts.add(kRendering, "output blocks in flight",
            regions * 2 * (in.threads + 1) * ztRowBlocks::kLines * channels * u64(in.output.w()) * kFloat);
}

std::uint64_t rowCacheOf(const Op* input) {
  const auto* iop = dynamic_cast<const Iop*>(input);
  // The file readers lend their rows in place.
  if (!iop || dynamic_cast<const ImageFileReader*>(iop)) return 0;
  Box box = iop->info().box();
  const Box area = iop->requestedBox().empty() ? box : iop->requestedBox();
  ChannelSet channels = iop->requestedChannels();
  channels &= iop->info().channels();
  if (box.empty() || area.empty()) return 0;
  const int first = box.clampy(area.y()), end = box.clampy(area.t() - 1) + 1;
  return u64(end - first) * u64(area.w()) * u64(channels.size()) * kFloat;
}

void describeNode(const ztSorvel& node, FrameMemoryInputs& in) {
  const ztSorvelSettings& s = node.settings;
  in.defocuses = s.outputType == kDefocusedImage || s.outputType == kLensBloom;
  in.kernelSize = s.max_kernelsize;
  ChannelSet spread = s.processChannels;
  if (spread.all()) spread = node.info().channels();
  in.spreadChannels = static_cast<int>(spread.size());
  in.chromatic = s.kChrAbb != 0.0f;
  // Channels share kernel planes unless the kernel image or the chromatic shift tells them apart.
  in.kernelGroups = s.kernelType == kKernelInput ? in.spreadChannels
                    : in.chromatic               ? std::min(in.spreadChannels, int{kChromaticClassCount})
                                                 : 1;
  in.revealBackground = s.revealBackground || s.lensEdges;
  in.fieldClipping = node.fieldBokeh().active();
  in.slices = std::max(1, s.correctiveSlices);
  in.deepRegions = !s.integrateFrontAndBackSeperately ? 1 : s.focusOutput == kFocusBoth ? 2 : 1;
}

}  // namespace

FrameMemory estimateFrameMemory(const FrameMemoryInputs& in) {
  Parts parts;
  addInputs(in, parts);
  if (in.defocuses && in.kernelSize > 0) addDefocus(in, parts);
  const std::uint64_t output = u64(in.output.w()) * u64(in.output.h()) * u64(in.outputChannels) * kFloat;
  parts.add(kWholeFrame, "output planes", output);
  // The writer's half copy of channels stored as half (float channels are
  // written from the planes as they are) and the encoder's buffers on every
  // thread: as measured, up to the output's own size.
  parts.add(kRendering, "writing the output", output);
  return parts.done();
}

FrameMemoryInputs frameMemoryInputs(Iop& node, const std::vector<const ImageFileReader*>& flatReaders,
                                    const DeepFileReader* deep, unsigned threads, bool pixelsRead) {
  FrameMemoryInputs in;
  for (const ImageFileReader* reader : flatReaders)
    if (reader) in.flatReads.push_back({reader->path(), reader->readBytes()});
  if (deep) {
    in.deepPath = deep->path();
    in.deepPixels = deep->pixelCount();
    in.deepBytesPerSample = deep->bytesPerSample();
    in.deepChannels = deep->channelCount();
    in.deepSamples = deep->readBytes().samples;
    in.deepReadingBytes = deep->readBytes().whileReading;
  }
  for (int input : {kInputImage, kInputMattes}) in.rowCacheBytes += rowCacheOf(node.node_input(input));
  in.output = node.info().box();
  in.outputChannels = static_cast<int>(node.requestedChannels().size());
  in.threads = std::max(1u, threads);
  if (auto* sorvel = dynamic_cast<ztSorvel*>(&node)) {
    describeNode(*sorvel, in);
    if (pixelsRead && in.defocuses) in.kernelSize = sorvel->paddedKernelSize();
  }
  if (!deep) in.deepRegions = 0;
  return in;
}

}  // namespace sorvel
