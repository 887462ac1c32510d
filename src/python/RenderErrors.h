#pragma once

#include <stdexcept>
#include <string>

namespace sorvel::python {

// What stopped a render, as the module raises it: an unknown knob KeyError, a
// value or argument that does not fit ValueError, a file OSError and the
// node's own errors RuntimeError.
struct UnknownKnob : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct FileProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct NodeProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace sorvel::python
