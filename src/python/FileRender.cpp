#include "python/FileRender.h"

#include "cli/NodeInstance.h"
#include "python/RenderErrors.h"
#include "python/RenderLock.h"

namespace sorvel::python {

namespace {

std::unique_ptr<NodeInstance> makeNode() {
  std::string problem;
  auto node = NodeInstance::make(problem);
  if (!node) throw NodeProblem(problem);
  return node;
}

}  // namespace

std::vector<std::string> renderFile(RenderSettings settings, const std::vector<KnobText>& knobs) {
  const std::lock_guard<std::mutex> turn(renderLock());
  applyKnobs(makeNode()->op(), knobs);
  for (const auto& [name, value] : knobs) settings.knobSettings.push_back(name + "=" + value);
  auto node = makeNode();
  RenderJob job(node->op(), std::move(settings));
  if (!job.prepare() || !job.render()) throw NodeProblem(job.problem());
  return job.warnings();
}

}  // namespace sorvel::python
