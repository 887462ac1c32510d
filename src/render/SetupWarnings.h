#pragma once

#include <string>
#include <vector>

#include "host/Op.h"
#include "render/RenderJob.h"

namespace sorvel {

// What a render was given that the node's knobs, as they are set, leave
// unused or turn into something else than asked: a kernel image while
// kernelType is not Input, a camera while realWorldLens is off, a negative
// multiplier.
std::vector<std::string> setupWarnings(DD::Image::Op& node, const RenderInputs& inputs, const OptionNames& names);

}  // namespace sorvel
