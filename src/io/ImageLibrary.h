#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/Box.h"
#include "io/ImageFile.h"

namespace sorvel {

// How a file's colour is read: turned scene-linear from the colour space
// its metadata names (8-bit PNG and JPEG: sRGB) or from `colourSpace`, or
// taken as stored (values that are no colour: depth maps).
struct ReadColour {
  bool convert = true;
  std::string colourSpace;  // empty: as the file's metadata says
};

// Where scene-linear colour is taken: a colour space of the colour
// configuration ($OCIO's, else a built-in one with sRGB), or a view of one
// of its displays (empty: the default display, its default view).
struct ColourTarget {
  std::string colourSpace;
  std::string display, view;

  static ColourTarget space(std::string name) { return {std::move(name), {}, {}}; }
};

// Float pixels, channels interleaved, rows one after another: the first
// three channels are colour, premultiplied by the channel `alpha` (-1: none).
struct ColourPixels {
  float* values = nullptr;
  int width = 0, height = 0, channels = 0, alpha = -1;
};

// A picture for the image library to write, top row first, channels
// interleaved: 8-bit codes when `bytes` is given; otherwise scene-linear
// float values, premultiplied, encoded in `colourSpace` (empty: stored as
// they are) and stored as 8-bit codes or as float.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::string> channelNames;
  int alphaChannel = -1;
  std::vector<unsigned char> bytes;
  std::vector<float> floats;
  std::string colourSpace;
  bool eightBit = false;
};

// Float pixels over `box` of `format`, channels interleaved, rows bottom-up.
struct ResizeImage {
  DD::Image::Format format;
  DD::Image::Box box;
  int channels = 0;
  float* pixels = nullptr;
};

// What the on-demand module of the general image library does: every file
// format but EXR, and resampling. Methods return false with the reason.
class ImageLibrary {
 public:
  virtual ~ImageLibrary() = default;
  virtual void useThreads(int threads) = 0;
  virtual std::unique_ptr<ImageFile> open(const std::string& path, const ReadColour& colour, std::string& why) = 0;
  // The picture as the bytes of a file in `format` ("png", "tiff", "jpeg"),
  // encoded in memory: the library never meets the disk, whose errors some
  // of its encoders neither report nor survive.
  virtual bool encode(const char* format, const Picture& picture, std::vector<unsigned char>& bytes,
                      std::string& why) = 0;
  // Turns the pixels' scene-linear colour into the target's.
  virtual bool encodeColour(const ColourTarget& target, const ColourPixels& pixels, std::string& why) = 0;
  // Why the target names a colour space, display or view the colour
  // configuration lacks, or the configuration cannot be read; empty when
  // it can be used.
  virtual std::string colourProblem(const ColourTarget& target) = 0;
  // Resamples `source` onto `target` (its format mapped onto the target's) with a box filter.
  virtual bool resize(const ResizeImage& source, const ResizeImage& target, std::string& why) = 0;
};

// The function the module exports under this name returns its library.
inline constexpr const char* kImageLibraryEntry = "sorvelImageLibrary";
using ImageLibraryEntry = ImageLibrary* (*)();

// The module, loaded on first use from beside the program or library that
// holds this code (or the folder above it); null with a message naming the
// module's path when it cannot be loaded.
ImageLibrary* imageLibrary(std::string& problem);

// Whether the module is loaded (a command that needs no other format never loads it).
bool imageLibraryLoaded();

// The thread count for the module, now and when it loads.
void setImageLibraryThreads(int threads);

}  // namespace sorvel
