#pragma once

namespace sorvel {

// The threads files are compressed and decompressed on: OpenEXR's pool and,
// once loaded, the image library module's.
void useFileThreads(unsigned threads);

}  // namespace sorvel
