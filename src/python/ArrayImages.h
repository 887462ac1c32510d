#pragma once

#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "host/Channel.h"
#include "io/FileWindows.h"
#include "io/PlanarImage.h"

namespace sorvel::python {

// An image as a user hands it over: a numpy array (H x W x C, or H x W for
// one channel; float32 or float16, as OpenImageIO's HALF gives it) or a flat
// OpenImageIO ImageBuf, its pixels as H x W x C float32, top row first.
struct HandedImage {
  pybind11::array_t<float> pixels;
  FileWindows windows;             // an array's cover W x H at (0, 0)
  std::vector<std::string> names;  // an ImageBuf's channel names; empty for an array
  bool twoDimensional = false;     // an H x W array
  bool buffer = false;             // an ImageBuf
};

// Whether the value is an OpenImageIO ImageBuf: only when the caller has the
// library loaded, as the module never loads it itself.
bool isImageBuf(const pybind11::handle& value);

// Raises TypeError for anything else and ValueError for an empty image or a
// deep ImageBuf; `argument` names it in messages.
HandedImage handedImage(const pybind11::handle& image, const std::string& argument);

// The planes of one image, gathered from the images handed over for it;
// numpy holds an image top row first, the host bottom row first. Every part
// must cover the same windows.
class ArrayImage {
 public:
  // `channels` names the image's channels in order; `argument` names the
  // image in messages. Raises ValueError when it does not fit.
  void add(const HandedImage& image, const std::vector<std::string>& channels, const std::string& argument);
  bool empty() const { return planes_.empty(); }
  // Every part must cover these windows, as `source` does.
  void expectWindows(const FileWindows& windows, const std::string& source);
  // The channels get their host numbers as a file's channels do; a name given
  // twice raises ValueError.
  PlanarImage take();

 private:
  void checkWindows(const HandedImage& image, const std::string& argument);

  FileWindows windows_;
  std::string windowsSource_;
  std::vector<ImagePlane> planes_;
};

// The image's channel names: an ImageBuf's own, an array's R, G, B and A for
// up to four; more need names (`named`, when given).
std::vector<std::string> channelNames(const HandedImage& image, const std::vector<std::string>& named,
                                      const std::string& argument);

// The H x W x C array of `channels` over the image's format (rows outside its
// box repeat its edges, as the host does).
pybind11::array_t<float> arrayOf(const PlanarImage& image, const std::vector<DD::Image::Channel>& channels);

// The image's planes under their names as a float ImageBuf like `like` (its
// metadata kept): the image's box inside its format, placed where `like`'s
// display window is.
pybind11::object imageBufOf(const PlanarImage& image, const pybind11::handle& like);

}  // namespace sorvel::python
