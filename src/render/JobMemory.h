#pragma once

#include <cstdint>
#include <string>

#include "host/Iop.h"
#include "render/JobInputs.h"
#include "render/MemoryEstimate.h"
#include "render/MemoryLimit.h"
#include "render/RenderSettings.h"

namespace sorvel {

// A job's frame held against the memory the process may use, before each
// big allocation: the pixels read, then the kernels built.
class JobMemory {
 public:
  JobMemory(ztSorvel& node, const JobInputs& inputs, const RenderSettings& settings)
      : node_(node), inputs_(inputs), settings_(settings) {}

  // From now on the estimate counts what the pixels tell: the deep samples
  // and the kernels at the size the depths ask for.
  void pixelsRead() { pixelsRead_ = true; }
  // What the frame will hold at most: from the headers and knobs until the
  // pixels are read, then from them.
  FrameMemory estimate() const;
  // False with why when the frame does not fit beside what the process holds.
  bool fits(JobFailure& failure);
  // Why the frame does not fit beside what the process holds now; empty
  // when it does.
  std::string shortfall() const;
  // What the process held when the frame was first held against the limit.
  std::uint64_t inUseBefore() const { return inUseBefore_; }

 private:
  FrameMemoryInputs estimateInputs() const;
  std::string shortfall(const MemoryLimit& limit, std::uint64_t inUse) const;

  ztSorvel& node_;
  const JobInputs& inputs_;
  const RenderSettings& settings_;
  bool pixelsRead_ = false;
  std::uint64_t inUseBefore_ = 0;
};

}  // namespace sorvel
