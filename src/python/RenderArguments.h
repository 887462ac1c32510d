#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "host/DeepOp.h"
#include "render/ValueCamera.h"

namespace sorvel::python {

// The keyword options sorvel.render and sorvel.render_file take besides the
// knobs. Each raises TypeError or ValueError naming the option when its value
// does not fit; an option not given gives its default.

// Whether the call gives the option (and not None).
bool hasOption(const pybind11::kwargs& options, const char* name);
// threads=N; by default, or for 0, the CPUs this process may run on.
unsigned threadsOption(const pybind11::kwargs& options);
// camera=dict(focal=..., haperture=..., vaperture=..., focus=..., fstop=...),
// read as `--camera` reads its list.
std::optional<CameraValues> cameraOption(const pybind11::kwargs& options);
// A file name (str or os.PathLike); empty when not given.
std::string pathOption(const pybind11::kwargs& options, const char* name);
std::string path(const pybind11::handle& value, const std::string& argument);
// One file name or a list of them; empty when not given.
std::vector<std::string> pathsOption(const pybind11::kwargs& options, const char* name);
// A list of names (channels=[...]); empty when not given.
std::vector<std::string> namesOption(const pybind11::kwargs& options, const char* name);
// frames=: a frame list as --frames takes it ("1-10x2", "1,5") or one frame
// number; empty when not given.
std::string framesOption(const pybind11::kwargs& options);
// deep=: a deep file's name or an OpenImageIO ImageBuf holding deep samples.
std::unique_ptr<DD::Image::DeepOp> deepOption(const pybind11::kwargs& options);

}  // namespace sorvel::python
