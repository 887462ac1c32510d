#pragma once

#include <string>

namespace sorvel {

// Frame numbers in file names: a run of '#' or '@' is the frame number
// padded with zeros to the run's length (one character per digit, so "####"
// and "@@@@" are four digits); "%04d" pads to the given width, "%d" not at all.
// Every pattern in a name is replaced.
bool hasFramePattern(const std::string& path);
std::string pathForFrame(const std::string& path, int frame);

}  // namespace sorvel
