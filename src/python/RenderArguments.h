#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "host/DeepOp.h"
#include "render/ValueCamera.h"

namespace sorvel::python {

// The values of the keyword options sorvel.render and sorvel.render_file
// take besides the knobs. Each raises TypeError or ValueError naming the
// option when its value does not fit.

// Whether the call gives the option (and not None).
bool hasOption(const pybind11::kwargs& options, const char* name);

// A file name (str or os.PathLike).
std::string path(const pybind11::handle& value, const std::string& argument);
// One file name or a list of them.
std::vector<std::string> paths(const pybind11::handle& value, const std::string& argument);
// A list of names (channels=[...]).
std::vector<std::string> names(const pybind11::handle& value, const std::string& argument);
// A whole number (not a bool) from `least` to `most`.
long long wholeNumber(const pybind11::handle& value, const std::string& argument, long long least, long long most);
// A number (not a bool).
double number(const pybind11::handle& value, const std::string& argument);
// A str.
std::string text(const pybind11::handle& value, const std::string& argument);
// One of `choices`.
std::string choice(const pybind11::handle& value, const std::string& argument,
                   const std::vector<std::string>& choices);
// threads=N, 1 to 4096; 0: the CPUs this process may run on, as when none
// is given.
unsigned threads(const pybind11::handle& value);
// camera=dict(focal=..., haperture=..., vaperture=..., focus=..., fstop=...),
// read as the command reads its camera list.
CameraValues camera(const pybind11::handle& value);
// frames=: a frame list ("1-10x2", "1,5") or one frame number.
std::string frames(const pybind11::handle& value);

// The same read from the call's keywords, where sorvel.render takes them.
unsigned threadsOption(const pybind11::kwargs& options);
std::optional<CameraValues> cameraOption(const pybind11::kwargs& options);
std::vector<std::string> namesOption(const pybind11::kwargs& options, const char* name);
// deep=: a deep file's name or an OpenImageIO ImageBuf holding deep samples.
std::unique_ptr<DD::Image::DeepOp> deepOption(const pybind11::kwargs& options);

}  // namespace sorvel::python
