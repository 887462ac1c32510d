#pragma once

#include <string>
#include <vector>

#include "host/Iop.h"
#include "render/RenderDriver.h"
#include "render/RenderSettings.h"

namespace sorvel {

// The channels a validated node writes: those named (`settings.channels`;
// none named, every channel of its output), each under the name and type
// its input's file gave it. False with why when a named channel is not in
// the output, or the output has none.
bool chooseOutputChannels(DD::Image::Iop& node, const RenderSettings& settings, std::vector<NamedChannel>& chosen,
                          JobFailure& failure);

// Every channel a knob of the requested node selects is held by the file on
// that knob's input: false naming the knob, the file and its channels when
// one is not. With a deep input (`deep`), depthChannel may name the deep
// back, which input 0 need not hold.
bool inputsHaveSelectedChannels(DD::Image::Iop& node, bool deep, JobFailure& failure);

}  // namespace sorvel
