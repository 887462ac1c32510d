/*
 * Passes one thread count to both OpenEXR's global pool and the image library.
 */
#include "io/FileThreads.h"

#include <OpenEXR/ImfThreading.h>

#include "io/ImageLibrary.h"

namespace sorvel {

void useFileThreads(unsigned threads) {
  Imf::setGlobalThreadCount(static_cast<int>(threads));
  setImageLibraryThreads(static_cast<int>(threads));
}

}  // namespace sorvel
