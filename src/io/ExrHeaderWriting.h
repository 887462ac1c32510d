#pragma once

#include <string>

#include <OpenEXR/ImfHeader.h>

#include "io/FileMetadata.h"
#include "io/FileWindows.h"

namespace sorvel {

// An EXR header of `windows` compressed as `compression` (OpenEXR's short
// name: "zip", "zips", "none", "piz", "dwaa"), with `attributes`; no
// channels yet. Throws when an attribute clashes with the type the format
// gives its name.
Imf::Header headerFor(const FileWindows& windows, const std::string& compression, const FileMetadata& attributes);

}  // namespace sorvel
