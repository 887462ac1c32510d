#pragma once

#include <memory>
#include <string>

#include "io/ImageFile.h"

namespace sorvel {

// Whether the file starts as an EXR does.
bool isExrFile(const std::string& path);

// Opens an EXR (every part: scanline, tiled, deep) with OpenEXR, reading its
// headers. Null with the reason when it cannot be read.
std::unique_ptr<ImageFile> openExrFile(const std::string& path, std::string& why);

}  // namespace sorvel
