#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace sorvel::python {

// What `sorvel info` prints of a file, as a dict of plain values (boxes as
// (x, y, r, t) in host coordinates, rows bottom-up). Raises FileProblem for a
// file that cannot be read and BadValue for a view or depth channel it lacks.
pybind11::dict fileInfo(const std::string& path, const std::string& view, const std::string& depthChannel);

}  // namespace sorvel::python
