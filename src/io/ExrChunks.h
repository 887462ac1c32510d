#pragma once

namespace sorvel {

// Scan lines per block of pixels (chunk) of a scanline EXR with compression
// number `compression` as the file stores it; 1 for a number it does not
// know.
int exrLinesPerChunk(int compression);

}  // namespace sorvel
