#pragma once

#include <functional>
#include <string>

#include <OpenImageIO/imageio.h>

namespace sorvel {

// Writes one image to `path` in `formatName` ("openexr", "png"): pixels are
// interleaved, top scanline first, of type `type`. The file is written beside
// the target under a temporary name and renamed into place only once it is
// complete, so a failed write never leaves a partial or damaged target; nor
// is it renamed when the host's abort flag went up meanwhile.
// Returns false with a message naming the file on failure.
bool writeImageFileAtomically(const std::string& path, const char* formatName, const OIIO::ImageSpec& spec,
                              OIIO::TypeDesc type, const void* pixels, std::string& problem);

// The same for any content: `write` opens `file` with `out` and writes the
// whole image (deep images included), false on failure.
using ImageWriting = std::function<bool(OIIO::ImageOutput& out, const std::string& file)>;
bool writeFileAtomically(const std::string& path, const char* formatName, const ImageWriting& write,
                         std::string& problem);

}  // namespace sorvel
