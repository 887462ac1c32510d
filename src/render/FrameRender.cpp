#include "render/FrameRender.h"

#include <vector>

namespace sorvel {

namespace {

// Runs a stage, adding its time to `busy`.
template <class Stage>
bool timed(std::chrono::duration<double>& busy, Stage stage) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = stage();
  busy += std::chrono::steady_clock::now() - start;
  return ok;
}

}  // namespace

// Freeing a frame piece by piece, each unmapped page told to every thread
// still alive, took a tenth of a small frame's whole run; at the process's
// end the system takes it back at once. Held where the leak checker sees it
// still reachable.
FrameRender::~FrameRender() {
  if (!endsWithTheProcess_) return;
  static auto* const heldToTheEnd = new std::vector<std::shared_ptr<void>>;
  heldToTheEnd->emplace_back(std::move(job_));
  heldToTheEnd->emplace_back(std::move(node_));
}

bool FrameRender::load() {
  return timed(busy_, [this] {
    node_ = NodeInstance::make(nodeProblem_);
    if (!node_) return false;
    job_ = std::make_unique<RenderJob>(node_->node(), settings_);
    prepared_ = job_->prepare();
    return prepared_ && job_->read();
  });
}

bool FrameRender::render() {
  return timed(busy_, [this] { return job_->compute(); });
}

bool FrameRender::write() {
  return timed(busy_, [this] { return job_->write(); });
}

}  // namespace sorvel
