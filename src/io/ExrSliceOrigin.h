#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvel {

// The address OpenEXR takes as file pixel (0, 0) of a slice when `first`
// holds pixel (x0, y0) and pixels lie `xStride`, rows `yStride` bytes apart
// (either may be negative). Computed in integers: the address may lie far
// outside any buffer and is never dereferenced itself.
inline char* sliceOrigin(const void* first, int x0, int y0, std::ptrdiff_t xStride, std::ptrdiff_t yStride) {
  const std::ptrdiff_t offset = -static_cast<std::ptrdiff_t>(x0) * xStride - static_cast<std::ptrdiff_t>(y0) * yStride;
  return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(first) + static_cast<std::uintptr_t>(offset));
}

}  // namespace sorvel
