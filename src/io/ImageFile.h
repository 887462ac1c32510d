#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/DeepSamples.h"
#include "io/FileHeader.h"

namespace sorvel {

// Where a part's pixels go, as floats: for each channel read (by its index
// in the part), file pixel (x, y) lies at byte address base + x * xStride +
// y * yStride; strides may be negative, and the base need not be a pixel.
struct PixelDestination {
  struct Plane {
    int channel;
    std::uintptr_t base;
  };
  std::vector<Plane> planes;
  std::ptrdiff_t xStride = sizeof(float), yStride = 0;

  float* at(const Plane& plane, int x, int y) const {
    return reinterpret_cast<float*>(plane.base + static_cast<std::uintptr_t>(x * xStride + y * yStride));
  }
};

// An image file open for reading: the headers of its parts, then their pixels.
// Methods return false with the reason when the file cannot be read.
class ImageFile {
 public:
  virtual ~ImageFile() = default;
  virtual const FileHeader& header() const = 0;
  // The channels of flat part `part` over its data window, as floats.
  virtual bool readFlatPart(int part, const PixelDestination& to, std::string& why) = 0;
  // Whether the part's last scanline (or tile) reads: a header claiming far
  // more pixels than the file holds fails there, before memory for all of
  // them is taken.
  virtual bool lastBlockReads(int part, std::string& why) = 0;
  // A deep part's samples; `check` (when set) may stop the reading once the
  // sample counts are known, before memory for the values is taken, its
  // reason then being `why`.
  virtual bool readDeepPart(int part, DeepSamples& samples, const DeepReadCheck& check, std::string& why) = 0;
};

}  // namespace sorvel
