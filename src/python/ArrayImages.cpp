#include "python/ArrayImages.h"

#include "io/FileChannels.h"
#include "python/RenderErrors.h"

namespace py = pybind11;

namespace sorvel::python {

using namespace DD::Image;

namespace {

// The array as H x W x C float32, without copying what is already so.
py::array_t<float> floatImageArray(const py::handle& handle, const std::string& argument) {
  if (!py::isinstance<py::array>(handle))
    throw py::type_error(argument + ": expected a numpy array, got " + std::string(py::str(handle.get_type())));
  auto array = py::reinterpret_borrow<py::array>(handle);
  if (!array.dtype().is(py::dtype::of<float>()))
    throw py::type_error(argument + " is " + std::string(py::str(array.dtype())) +
                         "; pass float32 (array.astype(numpy.float32))");
  if (array.ndim() != 2 && array.ndim() != 3)
    throw BadValue(argument + " has " + std::to_string(array.ndim()) + " dimensions; expected H x W x C or H x W");
  if (array.ndim() == 2) array = array.reshape({array.shape(0), array.shape(1), py::ssize_t{1}});
  return py::array_t<float>(array);
}

std::string shapeText(int height, int width) { return std::to_string(height) + " x " + std::to_string(width); }

}  // namespace

std::vector<std::string> defaultChannelNames(const py::handle& handle, const std::string& argument) {
  const py::array_t<float> array = floatImageArray(handle, argument);
  const py::ssize_t count = array.shape(2);
  if (count > 4)
    throw BadValue(argument + " has " + std::to_string(count) + " channels; name them with channels=[...]");
  const std::vector<std::string> rgba{"R", "G", "B", "A"};
  return {rgba.begin(), rgba.begin() + count};
}

void ArrayImage::checkSize(int height, int width, const std::string& argument) {
  if (height == 0 || width == 0) throw BadValue(argument + " is empty (" + shapeText(height, width) + ")");
  if (height_ < 0) {
    height_ = height;
    width_ = width;
    sizeSource_ = argument;
  } else if (height != height_ || width != width_) {
    throw BadValue(argument + " is " + shapeText(height, width) + " but " + sizeSource_ + " is " +
                   shapeText(height_, width_));
  }
}

void ArrayImage::add(const py::handle& handle, const std::vector<std::string>& channels, const std::string& argument) {
  const py::array_t<float> array = floatImageArray(handle, argument);
  const auto pixels = array.unchecked<3>();
  checkSize(static_cast<int>(pixels.shape(0)), static_cast<int>(pixels.shape(1)), argument);
  if (static_cast<std::size_t>(pixels.shape(2)) != channels.size())
    throw BadValue(argument + " has " + std::to_string(pixels.shape(2)) + " channels but " +
                   std::to_string(channels.size()) + " names (" + joinNames(channels) + ")");
  for (std::size_t c = 0; c < channels.size(); ++c) {
    ImagePlane plane{Chan_Black, channels[c], PlaneValues(static_cast<std::size_t>(width_) * height_, 0.0f)};
    for (int i = 0; i < height_; ++i)
      for (int x = 0; x < width_; ++x)
        plane.values[static_cast<std::size_t>(height_ - 1 - i) * width_ + x] = pixels(i, x, c);
    planes_.push_back(std::move(plane));
  }
}

PlanarImage ArrayImage::take() {
  std::vector<std::string> names, twice;
  for (const ImagePlane& p : planes_) names.push_back(p.name);
  const std::vector<Channel> numbers = mapFileChannels(names, false, &twice);
  if (!twice.empty()) throw BadValue("the channel " + twice.front() + " is given twice (" + joinNames(names) + ")");
  PlanarImage image(Format(width_, height_), Box(0, 0, width_, height_));
  for (std::size_t p = 0; p < planes_.size(); ++p) {
    const std::size_t index = image.addPlane(numbers[p], planes_[p].name);
    std::copy(planes_[p].values.begin(), planes_[p].values.end(), image.row(index, 0));
  }
  planes_.clear();
  return image;
}

py::array_t<float> arrayOf(const PlanarImage& image, const std::vector<Channel>& channels) {
  const int width = image.format().width(), height = image.format().height();
  py::array_t<float> array({height, width, static_cast<int>(channels.size())});
  auto out = array.mutable_unchecked<3>();
  for (int i = 0; i < height; ++i)
    for (int x = 0; x < width; ++x)
      for (std::size_t c = 0; c < channels.size(); ++c) out(i, x, c) = image.at(x, height - 1 - i, channels[c]);
  return array;
}

}  // namespace sorvel::python
