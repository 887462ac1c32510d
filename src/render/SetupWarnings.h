#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/Op.h"
#include "render/OptionNames.h"

namespace sorvel {

// What a render was given that the node's knobs, as they are set, leave
// unused or turn into something else than asked: a kernel image (`kernel`
// its file name, empty for one held in memory; none when there is no kernel)
// while kernelType is not Input, a camera while realWorldLens is off, a
// negative multiplier.
std::vector<std::string> setupWarnings(DD::Image::Op& node, const std::optional<std::string>& kernel, bool camera,
                                       const OptionNames& names);

}  // namespace sorvel
