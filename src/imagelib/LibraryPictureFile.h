#pragma once

#include <string>
#include <vector>

#include "io/ImageLibrary.h"

namespace sorvel {

// The picture as the bytes of a file in the image library's `format`.
bool encodeLibraryPicture(const char* format, const Picture& picture, std::vector<unsigned char>& bytes,
                          std::string& why);

}  // namespace sorvel
