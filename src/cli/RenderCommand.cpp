#include <cstdio>

#include "cli/Commands.h"
#include "cli/NodeInstance.h"
#include "cli/PendingRoutes.h"
#include "cli/RenderFileOptions.h"
#include "render/ProgressBar.h"

namespace sorvel {

namespace {

void printTimes(const RenderTimes& t) {
  std::printf("read %.3f s, open %.3f s, rows %.3f s, write %.3f s\n", t.read, t.open, t.rows, t.write);
}

}  // namespace

int runRenderCommand(RenderCommandOptions options) {
  if (const int status = applyRenderFileOptions(options)) return status;
  std::string problem;
  if (!options.camera.empty()) {
    options.settings.inputs.camera = parseCameraValues(options.camera, problem);
    if (!options.settings.inputs.camera) return reportError(problem, 2);
  }
  auto node = NodeInstance::make(problem);
  if (!node) return reportError(problem, 1);
  options.settings.progress = ProgressBar::wanted(options.quiet);
  RenderJob job(node->op(), options.settings);
  bool ok = job.prepare();
  if (ok && job.focusPick() && !options.quiet) std::printf("%s\n", job.focusPick()->report.c_str());
  if (ok) {
    problem = pendingRoute(!options.settings.inputs.deep.empty());
    ok = problem.empty() && job.render();
  }
  reportWarnings(job.warnings());
  if (!ok) return reportError(problem.empty() ? job.problem() : problem, job.problemIsBadArgument() ? 2 : 1);
  if (options.stats) printTimes(job.times());
  return 0;
}

}  // namespace sorvel
