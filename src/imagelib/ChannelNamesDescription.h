#pragma once

#include <string>
#include <vector>

namespace sorvel {

// TIFF has no channel names beyond its colour and alpha: a TIFF sorvel
// writes keeps them in its description, so it reads back, and renders again,
// under the names it was written with.
inline constexpr const char* kChannelNamesDescription = "sorvel channels: ";

inline std::string channelNamesDescription(const std::vector<std::string>& names) {
  std::string text = kChannelNamesDescription;
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? "," : "") + names[i];
  return text;
}

}  // namespace sorvel
