/*
 * Builds a Python description of an operator's panel by walking its knob list once. knobPanel
 * carries the label of the last tab it met, and describe puts that label into the dict of each
 * knob that stores a value, so the list's order decides the tab. Values are read from the operator
 * as it stands, so "default" is a default only while nothing has been set on it.
 */
#include "python/KnobPanel.h"

#include <pybind11/stl.h>

#include "render/KnobKind.h"

namespace py = pybind11;

namespace sorvel::python {

using namespace DD::Image;

namespace {

py::object valueOf(const Knob& k) {
  switch (k.type()) {
    case BOOL_KNOB: return py::bool_(k.get_value() != 0.0);
    case INT_KNOB: return py::int_(static_cast<int>(k.get_value()));
    case FLOAT_KNOB:
    case COLOR_KNOB: {
      // One value gives a plain float, several give a tuple: 0.6 and not (0.6,).
      if (k.valueCount() == 1) return py::float_(k.get_value());
      py::tuple values(k.valueCount());
      for (int i = 0; i < k.valueCount(); ++i) values[i] = py::float_(k.get_value(i));
      return values;
    }
    default: return py::str(k.to_script());  // enumeration items and channels by name
  }
}

py::object rangeOf(const Knob& k) {
  if (!k.hasRange()) return py::none();
  return py::make_tuple(k.minimum(), k.maximum());
}

py::dict describe(const Knob& k, const std::string& tab) {
  py::dict d;
  d["name"] = k.name();
  d["label"] = k.label();
  d["tab"] = tab;
  d["kind"] = knobKind(k);
  d["items"] = py::cast(k.items());
  d["default"] = valueOf(k);
  d["range"] = rangeOf(k);
  d["range_forced"] = k.hasRange() && (k.flags() & FORCE_RANGE) != 0;
  d["tooltip"] = k.tooltip();
  return d;
}

}  // namespace

py::list knobPanel(Op& op) {
  py::list panel;
  std::string tab;
  for (const Knob& k : op.knobList()) {
    // The label is taken before the storage test, because a tab that stores nothing still names
    // the tab of the knobs after it.
    if (k.type() == TAB_KNOB) tab = k.label();
    if (k.storage() != NoStore) panel.append(describe(k, tab));
  }
  return panel;
}

}  // namespace sorvel::python
