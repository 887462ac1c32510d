#pragma once

#include <string>

#include "io/ImageLibrary.h"

namespace sorvel {

// Writes the picture as `file` in the image library's `format`.
bool writeLibraryPicture(const std::string& file, const char* format, const Picture& picture, std::string& why);

}  // namespace sorvel
