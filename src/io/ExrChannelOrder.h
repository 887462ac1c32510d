#pragma once

#include <string>
#include <vector>

namespace sorvel {

// The order a part's channels are listed in: by layer (the name before the
// last dot; no layer first), within a layer red, green, blue and alpha first,
// then the rest as the file stores them (EXRs store channels sorted by name).
std::vector<std::string> orderedChannelNames(std::vector<std::string> names);

}  // namespace sorvel
