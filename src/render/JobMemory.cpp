#include "render/JobMemory.h"

namespace sorvel {

FrameMemoryInputs JobMemory::estimateInputs() const {
  return frameMemoryInputs(node_, inputs_.flatReaders(), inputs_.deep(), settings_.threads, pixelsRead_);
}

FrameMemory JobMemory::estimate() const { return estimateFrameMemory(estimateInputs()); }

bool JobMemory::fits(JobFailure& failure) {
  const MemoryLimit limit = processMemoryLimit(settings_.memoryLimit);
  const std::uint64_t inUse = memoryInUse(limit);
  if (!pixelsRead_) inUseBefore_ = inUse;
  const std::string problem = shortfall(limit, inUse);
  return problem.empty() || failure.set(RenderFailure::memory, problem);
}

std::string JobMemory::shortfall() const {
  const MemoryLimit limit = processMemoryLimit(settings_.memoryLimit);
  return shortfall(limit, memoryInUse(limit));
}

std::string JobMemory::shortfall(const MemoryLimit& limit, std::uint64_t inUse) const {
  FrameMemoryInputs inputs = estimateInputs();
  // Until the depths are read the blur is unknown: only what the frame needs
  // whatever its blur is held against the limit then.
  if (!pixelsRead_) inputs.engines.defocuses = false;
  return memoryProblem(estimateFrameMemory(inputs), limit, inUse);
}

}  // namespace sorvel
