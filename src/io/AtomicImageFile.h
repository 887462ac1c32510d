#pragma once

#include <functional>
#include <string>

namespace sorvel {

// Writes a whole file (`write` writes it to the path it is given, false with
// the reason on failure) beside the target under a temporary name, and
// renames it into place only once it is complete, so a failed write never
// leaves a partial or damaged target; nor is it renamed when the host's
// abort flag went up meanwhile. Returns false with a message naming the file
// on failure.
using FileWriting = std::function<bool(const std::string& file, std::string& why)>;
bool writeFileAtomically(const std::string& path, const FileWriting& write, std::string& problem);

}  // namespace sorvel
