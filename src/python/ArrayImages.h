#pragma once

#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "host/Channel.h"
#include "io/PlanarImage.h"

namespace sorvel::python {

// Numpy arrays hold an image top row first (H x W x C, or H x W for one
// channel); the host holds it bottom row first. Every array of one image
// must have the same H and W.
class ArrayImage {
 public:
  // `channels` names the array's channels in order; `argument` names the
  // array in messages. Raises ValueError or TypeError when the array does not
  // fit.
  void add(const pybind11::handle& array, const std::vector<std::string>& channels, const std::string& argument);
  bool empty() const { return planes_.empty(); }
  int width() const { return width_; }
  int height() const { return height_; }
  // The channels get their host numbers as a file's channels do; a name given
  // twice raises ValueError.
  PlanarImage take();

 private:
  void checkSize(int height, int width, const std::string& argument);

  int width_ = -1, height_ = -1;
  std::string sizeSource_;
  std::vector<ImagePlane> planes_;
};

// The H x W x C array of `channels` over the image's format (rows outside its
// box repeat its edges, as the host does).
pybind11::array_t<float> arrayOf(const PlanarImage& image, const std::vector<DD::Image::Channel>& channels);

// The default names of an array's C channels: R, G, B and A for up to four;
// more need names.
std::vector<std::string> defaultChannelNames(const pybind11::handle& array, const std::string& argument);

}  // namespace sorvel::python
