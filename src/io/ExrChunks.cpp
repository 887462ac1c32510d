#include "io/ExrChunks.h"

#include <iterator>

namespace sorvel {

int exrLinesPerChunk(int compression) {
  // none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa, dwab
  constexpr int kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
  return compression >= 0 && compression < static_cast<int>(std::size(kLines)) ? kLines[compression] : 1;
}

}  // namespace sorvel
