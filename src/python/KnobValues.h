#pragma once

#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "host/Op.h"

namespace sorvel::python {

// A knob name and its value as the knob's script takes it.
using KnobText = std::pair<std::string, std::string>;

// Python values as knob text: numbers as they are (floats with every digit
// they need; numpy's scalars too), True/False, strings (enumeration items, channel names, "all"),
// and lists or tuples of those as comma lists. Raises ValueError naming the
// knob for anything else.
std::string knobText(const std::string& knob, const pybind11::handle& value);

// The keyword arguments of a call as knob texts, in the order given, leaving
// out the keywords in `options`.
std::vector<KnobText> knobTexts(const pybind11::kwargs& arguments, const std::vector<std::string>& options);

// Sets each knob through the node's panel, as the command does. Raises
// UnknownKnob for a name the panel lacks and BadValue for a value its knob
// refuses; returns a note for each value a forced range clamped.
std::vector<std::string> applyKnobs(DD::Image::Op& node, const std::vector<KnobText>& knobs);

}  // namespace sorvel::python
