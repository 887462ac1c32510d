#pragma once

#include <string>

#include "io/ImageLibrary.h"

namespace sorvel {

// Writes `picture` to `path` in `format` ("png", "tiff", "jpeg") through the
// image library's module, atomically. False with a message naming the file
// (or the module that could not be loaded).
bool writePicture(const std::string& path, const char* format, const Picture& picture, std::string& problem);

}  // namespace sorvel
