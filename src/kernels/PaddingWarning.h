#pragma once

#include <string>

// The upper end of the panel's range for max_kernelsize.
constexpr int kLargestMaxKernelSize = 256;

// The warning given when the frame needs a larger blur than max_kernelsize:
// the size to raise it above, or, past what the panel allows, the blur the
// frame needs. `largestBlur` is INT_MAX when the blur is too large to count.
std::string kernelSizeWarning(int largestBlur);
