#pragma once

#include <string>

#include "host/Op.h"

namespace sorvel {

// One knob value: the knob's name, its value as the knob's script takes it
// (lists comma separated) and where it came from, for messages ("shot.txt:12",
// "focalPlane=280" with the option that gave it).
struct KnobAssignment {
  std::string knob;
  std::string value;
  std::string origin;
};

// A name or value as messages quote it: cut to its start when it is long,
// so a wrong file or argument does not flood the terminal.
std::string excerpt(const std::string& text);

// "NAME=VALUE", given by the front end's option `optionName` (empty when it
// needs no name). False with a message when there is no name.
bool parseSetOption(const std::string& option, const std::string& optionName, KnobAssignment& assignment,
                    std::string& problem);

// Applies the value through the operator's own knob (Op::setKnob), so the
// panel it declares decides names, parsing and clamping. False with a message
// starting with the origin and naming the knob or text at fault (an unknown
// knob with the nearest name the panel has). When a forced range clamps the
// value, `clamped` says so and to what; otherwise it is emptied.
bool applyKnobAssignment(DD::Image::Op& op, const KnobAssignment& assignment, std::string& problem,
                         std::string& clamped);

// The name of the operator's knob closest to `name` (case and a few typing
// slips apart), or empty when none is close.
std::string nearestKnobName(DD::Image::Op& op, const std::string& name);

}  // namespace sorvel
