#pragma once

#include <memory>
#include <string>

#include <OpenImageIO/imageio.h>

namespace sorvel {

// Opens an image file for reading. On failure returns null and sets
// `problem` to a message naming the file and what is wrong with it.
std::unique_ptr<OIIO::ImageInput> openImageFile(const std::string& path, std::string& problem);

// The message for pixels that could not be read from `path`.
std::string unreadablePixels(const std::string& path, const std::string& reason);

// The number of subimages (EXR parts) of an open file.
int subimageCount(OIIO::ImageInput& in);

}  // namespace sorvel
