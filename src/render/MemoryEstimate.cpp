#include "render/MemoryEstimate.h"

#include <algorithm>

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
    const std::uint64_t pixels = in.engines.deepPixels;
    parts.add(kWholeFrame, "deep samples of " + quoted(in.deepPath),
              in.engines.deepSamples * in.deepBytesPerSample + pixels * kDeepPixelBytes);
    reading = std::max(reading, pixels * (u64(in.deepChannels) * kDeepPointerBytes + kDeepReadingPixelBytes) +
                                    in.deepReadingBytes);
  }
  parts.add(kReading, "buffers while reading", reading);
  parts.add(kWholeFrame, "row caches", in.rowCacheBytes);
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

}  // namespace

FrameMemory estimateFrameMemory(const FrameMemoryInputs& in) {
  Parts parts;
  addInputs(in, parts);
  for (const ztRenderMemoryPart& part : renderMemoryParts(in.engines))
    parts.add(part.wholeFrame ? kWholeFrame : kRendering, part.what, part.bytes);
  const DD::Image::Box& box = in.engines.output;
  const std::uint64_t output = u64(box.w()) * u64(box.h()) * u64(in.outputChannels) * kFloat;
  parts.add(kWholeFrame, "output planes", output);
  // The writer's half copy of channels stored as half (float channels are
  // written from the planes as they are) and the encoder's buffers on every
  // thread: as measured, up to the output's own size.
  parts.add(kRendering, "writing the output", output);
  return parts.done();
}

FrameMemoryInputs frameMemoryInputs(ztSorvel& node, const std::vector<const ImageFileReader*>& flatReaders,
                                    const DeepFileReader* deep, unsigned threads, bool pixelsRead) {
  FrameMemoryInputs in;
  for (const ImageFileReader* reader : flatReaders)
    if (reader) in.flatReads.push_back({reader->path(), reader->readBytes()});
  for (int input : {kInputImage, kInputMattes}) in.rowCacheBytes += rowCacheOf(node.node_input(input));
  in.outputChannels = static_cast<int>(node.requestedChannels().size());
  in.engines = renderMemoryInputs(node, threads, pixelsRead);
  in.engines.output = node.info().box();
  if (deep) {
    in.deepPath = deep->path();
    in.deepBytesPerSample = deep->bytesPerSample();
    in.deepChannels = deep->channelCount();
    in.deepReadingBytes = deep->readBytes().whileReading;
    in.engines.deepPixels = deep->pixelCount();
    in.engines.deepSamples = deep->readBytes().samples;
  }
  return in;
}

}  // namespace sorvel
