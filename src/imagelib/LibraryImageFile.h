#pragma once

#include <memory>
#include <string>

#include "io/ImageFile.h"
#include "io/ImageLibrary.h"

namespace sorvel {

// A file of any format the image library reads (deep files are EXRs, read
// with OpenEXR): each subimage a part. Null with the reason when it cannot
// be opened. Colour is turned scene-linear on reading as `colour` says.
std::unique_ptr<ImageFile> openLibraryImageFile(const std::string& path, const ReadColour& colour,
                                               std::string& why);

}  // namespace sorvel
