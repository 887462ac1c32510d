#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/AtomicImageFile.h"
#include "io/FileMetadata.h"
#include "io/FileWindows.h"
#include "io/PlanarImage.h"

namespace sorvel {

// EXR compressions offered, as OpenEXR names them; the first is the default.
const std::vector<std::string>& exrCompressions();

// Empty when `compression` takes the level: zip and zips a whole number from
// 1 (fastest) to 9 (smallest), dwaa and dwab a quality above 0 (OpenEXR's
// default 45, lower is closer to the values); else what is wrong.
std::string exrCompressionLevelProblem(const std::string& compression, double level);

inline constexpr int kLargestTile = 65536;

struct ExrOptions {
  std::string compression = "zip";
  std::optional<double> compressionLevel;  // none: OpenEXR's default for the compression
  int tileSize = 0;                        // square tiles of this many pixels; 0: scanlines
  DisplayOrigin origin;                // where the input file had its display window
  std::optional<SampleType> datatype;  // every channel's type; none: each plane's own
  FileMetadata metadata;               // attributes to carry over (see carriedMetadata)
};

// Writes every plane of `image` as an EXR channel under the plane's name,
// half or float as the plane was stored (or as `datatype` says): data window
// = the image's box, display window = its format, both moved to `origin`;
// compressed on OpenEXR's threads. Written as writeFileAtomically writes.
// Returns false with a message naming the file on failure.
bool writeExr(const std::string& path, const PlanarImage& image, const ExrOptions& options, std::string& problem);
bool writeExr(const std::string& path, const PlanarImage& image, const std::string& compression,
              std::string& problem, const DisplayOrigin& origin = {});
// The same as a file for writeFilesAtomically, which must run while `image`
// and `options` live; false with the message when they cannot be written.
bool exrFileToWrite(const std::string& path, const PlanarImage& image, const ExrOptions& options, FileToWrite& file,
                    std::string& problem);

// The attributes of an input that still hold for a frame made from it:
// everything but what describes the file's layout (windows, channels, parts,
// views, chunks, tiles, compression, deep state).
FileMetadata carriedMetadata(const FileMetadata& metadata);

}  // namespace sorvel
