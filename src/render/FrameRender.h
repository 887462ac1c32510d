#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "render/FramePipeline.h"
#include "render/MemoryLimit.h"
#include "render/NodeInstance.h"
#include "render/RenderJob.h"

namespace sorvel {

// One frame of a sequence with a node of its own, so it can load while
// another frame renders: loading prepares the job and reads the inputs.
class FrameRender : public PipelineFrame {
 public:
  explicit FrameRender(RenderSettings settings) : settings_(std::move(settings)) {}
  ~FrameRender() override;

  bool load() override;
  bool render() override;
  bool write() override;
  std::optional<std::uint64_t> footprint() const override { return job_->footprint(); }
  std::uint64_t memoryLimit() const override { return processMemoryLimit(settings_.memoryLimit).bytes; }

  // Null when the node could not be made.
  const RenderJob* job() const { return job_.get(); }
  bool prepared() const { return prepared_; }
  // Why the frame failed.
  const std::string& problem() const { return job_ ? job_->problem() : nodeProblem_; }
  RenderFailure failure() const { return job_ ? job_->failure() : RenderFailure::node; }
  const RenderSettings& settings() const { return settings_; }
  // Spent loading, rendering and writing the frame, not waiting between
  // the stages behind the other frames in flight.
  double seconds() const { return busy_.count(); }
  // The process ends after this frame: its node, files and images are left
  // for the system to take back with the rest of the process at once.
  void endWithTheProcess() { endsWithTheProcess_ = true; }

 private:
  RenderSettings settings_;
  std::string nodeProblem_;
  std::unique_ptr<NodeInstance> node_;
  std::unique_ptr<RenderJob> job_;
  bool prepared_ = false;
  bool endsWithTheProcess_ = false;
  std::chrono::duration<double> busy_{0};
};

}  // namespace sorvel
