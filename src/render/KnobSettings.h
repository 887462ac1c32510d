#pragma once

#include <string>

#include "host/Op.h"

namespace sorvel {

// Applies "NAME=VALUE" through the operator's own knob (Op::setKnob), so the
// panel it declares decides names, parsing and clamping. False with a message
// naming the knob or the text at fault.
bool applyKnobSetting(DD::Image::Op& op, const std::string& assignment, std::string& problem);

}  // namespace sorvel
