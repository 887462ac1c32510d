#pragma once

#include "host/Iop.h"
#include "io/PlanarImage.h"
#include "render/JobInputs.h"
#include "render/RenderSettings.h"

namespace sorvel {

// Writes a job's rendered frame to its output (and its preview, when given):
// both land together or neither does. The output keeps the input's
// attributes that still hold and records how the frame was made.
bool writeJobOutput(const PlanarImage& frame, DD::Image::Iop& node, const JobInputs& inputs,
                    const RenderSettings& settings, JobFailure& failure);

// The job's files as far as colour goes (input 0's colour space once its
// header is read).
ColourFiles jobColourFiles(const JobInputs& inputs, const RenderSettings& settings);

}  // namespace sorvel
