#pragma once

#include <string>
#include <vector>

#include "io/FileWindows.h"
#include "io/PlanarImage.h"

namespace sorvel {

// EXR compressions offered, as OpenEXR names them; the first is the default.
const std::vector<std::string>& exrCompressions();

// Writes every plane of `image` as a float32 EXR channel under the plane's
// name: data window = the image's box, display window = its format, both
// moved to `origin` (where the input file had its display window). Written
// beside the target and renamed into place when complete. Returns false with
// a message naming the file on failure.
bool writeExr(const std::string& path, const PlanarImage& image, const std::string& compression,
              std::string& problem, const DisplayOrigin& origin = {});

}  // namespace sorvel
