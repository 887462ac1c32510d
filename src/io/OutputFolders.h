#pragma once

#include <string>

namespace sorvel {

// Why files cannot be made in the folder an output goes into (that of the
// file its symbolic links lead to), or in the nearest folder above it that
// exists when it does not yet: not a folder, not writable. Empty when they
// can. Checked before a frame renders, so nothing renders for nothing.
std::string outputFolderProblem(const std::string& path);

// Makes the output's folder, and those above it, where missing; the reason,
// naming the folder, when it cannot.
std::string makeOutputFolder(const std::string& path);

}  // namespace sorvel
