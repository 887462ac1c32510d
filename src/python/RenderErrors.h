#pragma once

#include <stdexcept>
#include <string>

namespace sorvel::python {

// What stopped a render, as the module raises it, each a sorvel.Error and the
// built-in error Python code expects: an unknown knob KeyError, a value or
// argument that does not fit ValueError, an argument of the wrong type
// TypeError, a file OSError and the node's own errors RuntimeError.
struct UnknownKnob : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct BadType : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct FileProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct NodeProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace sorvel::python
