#pragma once

#include <string>

#include "io/ImageLibrary.h"

namespace sorvel {

// Resamples `source` onto `target` with the image library's box filter.
bool resizeWithLibrary(const ResizeImage& source, const ResizeImage& target, std::string& why);

}  // namespace sorvel
