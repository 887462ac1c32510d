#pragma once

#include <string>
#include <vector>

#include "python/FileOptions.h"
#include "python/KnobValues.h"
#include "render/FrameSelection.h"

namespace sorvel::python {

// What a written frame took: the figures `sorvel render --stats` prints.
struct FrameFigures {
  Frame frame;
  std::string output;
  double seconds = 0.0;
  int largestBlur = 0;
  RenderTimes times;
  std::uint64_t memoryEstimate = 0;
  std::string focus;  // what focusing on a pixel set; empty when not asked
};

struct FileRenderResult {
  std::vector<FrameFigures> frames;
  std::vector<std::string> warnings;  // each once
  // Set when skip_missing="fail" left frames out: raised once the others are written.
  std::string skippedProblem;
};

// The frames of a render from files to files, as `sorvel render` does it:
// the recorded and the files' settings first, then `knobs`, checked before
// anything is read so a wrong one raises as in sorvel.render, every frame
// checked for its inputs before the first is rendered, and frames loaded and
// written while another renders. Touches no Python object. Raises the errors
// of RenderErrors.h by the failure of the first frame that fails.
FileRenderResult renderFile(FileRenderCall call, const std::vector<KnobText>& knobs);

}  // namespace sorvel::python
