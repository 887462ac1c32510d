#pragma once

#include <string>
#include <vector>

#include "render/RenderJob.h"

namespace sorvel {

// Whether any file of the settings (inputs, output and preview) names a frame
// pattern.
bool hasFramePatterns(const RenderSettings& settings);

// The settings of one frame: every file name's frame pattern replaced by the
// frame number.
RenderSettings settingsForFrame(const RenderSettings& settings, int frame);

// The input files of (a frame's) settings that do not exist.
std::vector<std::string> missingInputs(const RenderSettings& settings);

}  // namespace sorvel
