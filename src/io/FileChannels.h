#pragma once

#include <string>
#include <vector>

#include "host/Channel.h"

namespace sorvel {

// The host channel of each channel of a file, in file order. R G B A (and
// their rgba.* spellings) and Z (depth.Z) have fixed numbers; in a deep image
// Z is the deep front and ZBack the deep back. Every other name is registered
// in sorted order, so a file's extra channels get ascending numbers. A name
// whose channel an earlier file channel already took maps to Chan_Black and
// is listed in `ignored`.
std::vector<DD::Image::Channel> mapFileChannels(const std::vector<std::string>& names, bool deep,
                                                std::vector<std::string>* ignored = nullptr);

// "R, G, B" style list for messages.
std::string joinNames(const std::vector<std::string>& names);

}  // namespace sorvel
