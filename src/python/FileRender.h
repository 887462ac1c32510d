#pragma once

#include <string>
#include <vector>

#include "python/KnobValues.h"
#include "render/RenderJob.h"

namespace sorvel::python {

// What render_file takes beyond the job's settings and the knobs.
struct FileRenderOptions {
  std::vector<std::string> settingsFiles;  // applied in order before the knobs
  std::string frames;                      // a frame list; empty: one frame, no patterns
  bool skipMissing = false;
};

// The frames of a render from files to files, as `sorvel render` does it:
// the settings files' knobs first, then `knobs`, checked before anything is
// read so a wrong one raises as in sorvel.render, and every frame checked
// for its inputs before the first is rendered. Touches no Python object.
// Returns the warnings, each once; raises the errors of RenderErrors.h by
// the job's failure.
std::vector<std::string> renderFile(RenderSettings settings, const FileRenderOptions& options,
                                    const std::vector<KnobText>& knobs);

}  // namespace sorvel::python
