#pragma once

#include <memory>
#include <string>

#include <pybind11/pybind11.h>

#include "host/DeepOp.h"

namespace sorvel::python {

// The deep samples of an OpenImageIO ImageBuf (read by sorvel._imagebuf) as a
// deep operator, read as a deep file is: Z the front, ZBack the back (the
// front when absent), windows moved so the display window starts at (0, 0).
// Raises BadValue for a flat buffer or one without Z; `argument` names it in
// messages.
std::unique_ptr<DD::Image::DeepOp> deepOpOf(const pybind11::handle& buffer, const std::string& argument);

}  // namespace sorvel::python
