#include "render/FrameRender.h"

namespace sorvel {

bool FrameRender::load() {
  start_ = std::chrono::steady_clock::now();
  node_ = NodeInstance::make(nodeProblem_);
  if (!node_) return false;
  job_ = std::make_unique<RenderJob>(node_->op(), settings_);
  prepared_ = job_->prepare();
  return prepared_ && job_->read();
}

bool FrameRender::write() {
  const bool written = job_->write();
  done_ = std::chrono::steady_clock::now();
  return written;
}

}  // namespace sorvel
