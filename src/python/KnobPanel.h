#pragma once

#include <pybind11/pybind11.h>

#include "host/Op.h"

namespace sorvel::python {

// The operator's panel as sorvel.knobs() returns it: a dict per knob that
// holds a value, in panel order, with name, label, tab, kind (as `sorvel
// knobs` prints it), items (of an enumeration), default (as a Python value
// sorvel.render takes back), range ((min, max) or None), range_forced and
// tooltip.
pybind11::list knobPanel(DD::Image::Op& op);

}  // namespace sorvel::python
