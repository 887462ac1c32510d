/*
 * Words the warning in two ways, split at kLargestMaxKernelSize: a blur of 256 is still named as
 * the size to exceed, while 257 brings in the panel's limit.
 */
#include "kernels/PaddingWarning.h"

#include <climits>

std::string kernelSizeWarning(int largestBlur) {
  const std::string sentence = "Max kernel size is less than the maximum coc in the result";
  if (largestBlur <= kLargestMaxKernelSize)
    return sentence + ", you may want to consider increasing the max kernel size above " +
           std::to_string(largestBlur) + ".";
  // INT_MAX marks an overflowing blur, so it is never printed as a number.
  const std::string need = largestBlur == INT_MAX ? "a blur too large to count" : "a blur of " + std::to_string(largestBlur);
  return sentence + ", which needs " + need + ", more than the largest max kernel size the panel allows (" +
         std::to_string(kLargestMaxKernelSize) + "); larger blurs are drawn with the largest kernel.";
}
