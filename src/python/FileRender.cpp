#include "python/FileRender.h"

#include "cli/NodeInstance.h"
#include "python/RenderErrors.h"
#include "python/RenderLock.h"
#include "render/SettingsFile.h"

namespace sorvel::python {

namespace {

std::unique_ptr<NodeInstance> makeNode() {
  std::string problem;
  auto node = NodeInstance::make(problem);
  if (!node) throw NodeProblem(problem);
  return node;
}

std::vector<KnobAssignment> settingsFileKnobs(const std::vector<std::string>& paths) {
  SettingsFileResult files = readSettingsFiles(paths);
  if (files.problem.empty()) return std::move(files.assignments);
  if (files.unreadable) throw FileProblem(files.problem);
  throw BadValue(files.problem);
}

[[noreturn]] void raise(const RenderJob& job) {
  switch (job.failure()) {
    case RenderFailure::file: throw FileProblem(job.problem());
    case RenderFailure::arguments: throw BadValue(job.problem());
    default: throw NodeProblem(job.problem());
  }
}

}  // namespace

std::vector<std::string> renderFile(RenderSettings settings, const std::vector<std::string>& settingsFiles,
                                    const std::vector<KnobText>& knobs) {
  const std::lock_guard<std::mutex> turn(renderLock());
  applyKnobs(makeNode()->op(), knobs);
  settings.fileKnobs = settingsFileKnobs(settingsFiles);
  for (const auto& [name, value] : knobs) settings.knobSettings.push_back(name + "=" + value);
  auto node = makeNode();
  RenderJob job(node->op(), std::move(settings));
  if (!job.prepare() || !job.render()) raise(job);
  return job.warnings();
}

}  // namespace sorvel::python
