#pragma once

#include <string>

#include "host/DeepOp.h"

namespace sorvel {

// Writes the samples of a deep operator over its box as a deep EXR of float
// channels: data window = the box, display window = the format; deep front is
// Z, deep back ZBack, other channels keep their names. Written beside the
// target and renamed into place when complete. Returns false with a message
// naming the file on failure.
bool writeDeepExr(const std::string& path, DD::Image::DeepOp& image, std::string& problem);

}  // namespace sorvel
