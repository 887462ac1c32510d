#include "python/FileRender.h"

#include <algorithm>

#include "render/NodeInstance.h"
#include "python/RenderErrors.h"
#include "python/RenderLock.h"
#include "render/FrameSelection.h"
#include "render/FrameSequence.h"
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

[[noreturn]] void raise(RenderFailure failure, const std::string& problem) {
  switch (failure) {
    case RenderFailure::file: throw FileProblem(problem);
    case RenderFailure::arguments: throw BadValue(problem);
    default: throw NodeProblem(problem);
  }
}

std::vector<Frame> framesOf(const RenderSettings& settings, const FileRenderOptions& options,
                            std::vector<std::string>& warnings) {
  FrameSelection selection =
      selectFrames(settings, options.frames, options.skipMissing, {"frames=", "skip_missing=True"});
  if (!selection.problem.empty()) raise(selection.failure, selection.problem);
  warnings = std::move(selection.skipped);
  return std::move(selection.frames);
}

void renderFrame(const RenderSettings& settings, const Frame& frame, std::vector<std::string>& warnings) {
  auto node = makeNode();
  RenderJob job(node->op(), frame ? settingsForFrame(settings, *frame) : settings);
  if (!job.prepare() || !job.render())
    raise(job.failure(), (frame ? frameLabel(frame) + ": " : std::string()) + job.problem());
  for (const std::string& warning : job.warnings())
    if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(warning);
}

}  // namespace

std::vector<std::string> renderFile(RenderSettings settings, const FileRenderOptions& options,
                                    const std::vector<KnobText>& knobs) {
  const std::lock_guard<std::mutex> turn(renderLock());
  applyKnobs(makeNode()->op(), knobs);
  settings.fileKnobs = settingsFileKnobs(options.settingsFiles);
  for (const auto& [name, value] : knobs) settings.knobSettings.push_back(name + "=" + value);
  std::vector<std::string> warnings;
  for (const Frame& frame : framesOf(settings, options, warnings)) renderFrame(settings, frame, warnings);
  return warnings;
}

}  // namespace sorvel::python
