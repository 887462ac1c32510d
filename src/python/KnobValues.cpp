/*
 * Turns the knob keywords of a Python call into text and later sets that text on a node. knobTexts
 * and knobText read Python objects, so they need the interpreter lock; applyKnobs works on the
 * strings alone and can run without it. Both halves stop at the first value that does not fit.
 */
#include "python/KnobValues.h"

#include <algorithm>

#include "python/RenderErrors.h"
#include "render/KnobSettings.h"

namespace py = pybind11;

namespace sorvel::python {

std::string knobText(const std::string& knob, const py::handle& value) {
  // numpy's scalars (a pixel of an array) as the Python numbers they hold
  if (py::isinstance(value, py::module_::import("numpy").attr("generic")))
    return knobText(knob, value.attr("item")());
  // Python's bool is a subclass of int, so it is tested first; as an int, True would come out as
  // "True" and not "true".
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "true" : "false";
  if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) return py::repr(value);
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    std::string text;
    for (const py::handle item : value) {
      if (py::isinstance<py::list>(item) || py::isinstance<py::tuple>(item))
        throw BadValue(knob + ": a list of lists is no knob value");
      // Each item goes through the same conversion and is joined by commas, so (0.6, 1, 1) becomes
      // "0.6,1,1". An empty list gives empty text.
      text += (text.empty() ? "" : ",") + knobText(knob, item);
    }
    return text;
  }
  throw BadValue(knob + ": a " + std::string(py::str(value.get_type().attr("__name__"))) +
                 " is no knob value (numbers, True/False, text or a list of them)");
}

std::vector<KnobText> knobTexts(const py::kwargs& arguments, const std::vector<std::string>& options) {
  std::vector<KnobText> knobs;
  for (const auto& [key, value] : arguments) {
    const std::string name = key.cast<std::string>();
    if (std::find(options.begin(), options.end(), name) == options.end())
      knobs.emplace_back(name, knobText(name, value));
  }
  return knobs;
}

std::vector<std::string> applyKnobs(DD::Image::Op& node, const std::vector<KnobText>& knobs) {
  std::vector<std::string> clampNotes;
  for (const auto& [name, value] : knobs) {
    const DD::Image::Knob* knob = node.knob(name.c_str());
    // A knob that stores nothing, such as a tab, has no value to set and so counts as unknown.
    if (!knob || knob->storage() == DD::Image::NoStore) {
      const std::string nearest = nearestKnobName(node, name);
      throw UnknownKnob("unknown knob '" + excerpt(name) + "' on " + node.Class() +
                        (nearest.empty() ? " (sorvel.knobs() lists them)" : ": did you mean " + nearest + "?"));
    }
    std::string problem, clamped;
    // Knobs are set one by one in the order given, so those before a refused value stay set on the
    // node when this throws.
    if (!applyKnobAssignment(node, {name, value, excerpt(name + "=" + value)}, problem, clamped)) throw BadValue(problem);
    if (!clamped.empty()) clampNotes.push_back(clamped);
  }
  return clampNotes;
}

}  // namespace sorvel::python
