#include <cstdio>

#include "cli/Commands.h"
#include "cli/NodeInstance.h"
#include "render/ProgressBar.h"

namespace sorvel {

namespace {

void printTimes(const RenderTimes& t) {
  std::printf("read %.3f s, open %.3f s, rows %.3f s, write %.3f s\n", t.read, t.open, t.rows, t.write);
}

}  // namespace

int runRenderCommand(RenderCommandOptions options) {
  std::string problem;
  if (!options.camera.empty()) {
    options.settings.inputs.camera = parseCameraValues(options.camera, problem);
    if (!options.settings.inputs.camera) return reportError(problem, 2);
  }
  auto node = NodeInstance::make(problem);
  if (!node) return reportError(problem, 1);
  options.settings.progress = ProgressBar::wanted(options.quiet);
  RenderJob job(node->op(), options.settings);
  const bool ok = job.prepare() && job.render();
  reportWarnings(job.warnings());
  if (!ok) return reportError(job.problem(), 1);
  if (options.stats) printTimes(job.times());
  return 0;
}

}  // namespace sorvel
