#pragma once

#include <string>

#include "host/Knob.h"

namespace sorvel {

// What a knob holds, as `sorvel knobs` and sorvel.knobs() tell it: "float",
// "2 floats", "enumeration (Disc | Aperture Blades | ...)", "channel of
// input 4", ...
std::string knobKind(const DD::Image::Knob& knob);

}  // namespace sorvel
