/*
 * Converts images between Python and the renderer's PlanarImage. On the way in, handedImage()
 * turns a numpy array or an OpenImageIO ImageBuf into float pixels with windows, channelNames()
 * settles the names, and ArrayImage gathers planes through add() until take() hands over one
 * image. On the way out, arrayOf() and imageBufOf() build the Python object. Python rows run from
 * the top and PlanarImage rows from the bottom, so both directions flip them.
 */
#include "python/ArrayImages.h"

#include <algorithm>

#include <pybind11/stl.h>

#include "io/FileChannels.h"
#include "python/RenderErrors.h"

namespace py = pybind11;

namespace sorvel::python {

using namespace DD::Image;

namespace {

// Used in error messages: an array of shape (1080, 1920, 3) reads "1080 x 1920 x 3".
std::string shapeText(const py::array& array) {
  std::string text;
  for (py::ssize_t d = 0; d < array.ndim(); ++d) text += (d ? " x " : "") + std::to_string(array.shape(d));
  return text;
}

// Height comes first, as in numpy shapes. The position and display window are added only when the
// data window differs, as in "100 x 200 at 10,20 in a display window of 1080 x 1920".
std::string windowsText(const FileWindows& w) {
  std::string text = std::to_string(w.data.height) + " x " + std::to_string(w.data.width);
  const bool whole = w.data.x == w.display.x && w.data.y == w.display.y && w.data.width == w.display.width &&
                     w.data.height == w.display.height;
  if (!whole)
    text += " at " + std::to_string(w.data.x) + "," + std::to_string(w.data.y) + " in a display window of " +
            std::to_string(w.display.height) + " x " + std::to_string(w.display.width);
  return text;
}

// Positions count as well as sizes: two crops of equal size taken from different places do not
// match.
bool sameWindows(const FileWindows& a, const FileWindows& b) {
  const auto same = [](const FileRect& p, const FileRect& q) {
    return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
  };
  return same(a.display, b.display) && same(a.data, b.data);
}

HandedImage bufferImage(const py::handle& buffer, const std::string& argument) {
  // An ImageBuf can be opened without its pixels being loaded, so it is read before its spec and
  // pixels are used.
  if (!buffer.attr("read")().cast<bool>())
    throw BadValue(argument + ": the ImageBuf cannot be read: " + buffer.attr("geterror")().cast<std::string>());
  const py::object spec = buffer.attr("spec")();
  if (spec.attr("deep").cast<bool>()) throw BadValue(argument + ": the ImageBuf holds a deep image; give it as deep=");
  HandedImage image;
  image.buffer = true;
  const auto rect = [&](const char* x, const char* y, const char* w, const char* h) {
    return FileRect{spec.attr(x).cast<int>(), spec.attr(y).cast<int>(), spec.attr(w).cast<int>(),
                    spec.attr(h).cast<int>()};
  };
  // The display window goes first and the data window second; swapping them would still compile.
  image.windows = {rect("full_x", "full_y", "full_width", "full_height"), rect("x", "y", "width", "height")};
  image.names = spec.attr("channelnames").cast<std::vector<std::string>>();
  // Asking for FLOAT makes OpenImageIO convert whatever format the buffer stores.
  const py::object pixels = buffer.attr("get_pixels")(py::module_::import("OpenImageIO").attr("FLOAT"));
  // add() indexes pixels as row, column and channel, so anything without three dimensions is
  // refused here.
  if (pixels.is_none() || py::array(pixels).ndim() != 3)
    throw BadValue(argument + ": cannot take the ImageBuf's pixels: " + buffer.attr("geterror")().cast<std::string>());
  image.pixels = py::array_t<float>(pixels);
  return image;
}

HandedImage arrayImage(const py::handle& handle, const std::string& argument) {
  if (!py::isinstance<py::array>(handle))
    throw BadType(argument + ": expected a numpy array or an OpenImageIO ImageBuf, got " +
                  std::string(py::str(handle.get_type())));
  auto array = py::reinterpret_borrow<py::array>(handle);
  // Only float16 and float32 are accepted. Integer and float64 arrays raise BadType with a hint on
  // how to convert them.
  const bool half = array.dtype().equal(py::dtype("float16"));
  if (!half && !array.dtype().equal(py::dtype::of<float>()))
    throw BadType(argument + " is " + std::string(py::str(array.dtype())) +
                  "; pass float32 or float16 (array.astype(numpy.float32))");
  if (array.ndim() != 2 && array.ndim() != 3)
    throw BadValue(argument + " is " + shapeText(array) + "; expected H x W x C or H x W");
  HandedImage image;
  image.twoDimensional = array.ndim() == 2;
  // Gives an H x W array a channel axis of length 1, so later code handles one layout. The flag is
  // set first because the original shape is lost here.
  if (image.twoDimensional) array = array.reshape({array.shape(0), array.shape(1), py::ssize_t{1}});
  // float16 widens to float32 exactly
  image.pixels = half ? py::array_t<float>(array.attr("astype")("float32")) : py::array_t<float>(array);
  // An array carries no offset, so its data and display windows are the same and start at 0,0.
  const int width = static_cast<int>(array.shape(1)), height = static_cast<int>(array.shape(0));
  image.windows = {FileRect{0, 0, width, height}, FileRect{0, 0, width, height}};
  return image;
}

}  // namespace

// Looks in sys.modules and does not import: an ImageBuf can only exist once its module is loaded,
// so callers who pass arrays don't need OpenImageIO.
bool isImageBuf(const py::handle& value) {
  const py::dict modules = py::module_::import("sys").attr("modules");
  return modules.contains("OpenImageIO") && py::isinstance(value, modules["OpenImageIO"].attr("ImageBuf"));
}

HandedImage handedImage(const py::handle& value, const std::string& argument) {
  HandedImage image = isImageBuf(value) ? bufferImage(value, argument) : arrayImage(value, argument);
  if (image.windows.data.width == 0 || image.windows.data.height == 0)
    throw BadValue(argument + " is empty (" + windowsText(image.windows) + ")");
  return image;
}

// Names given by the caller win, then the ImageBuf's own, then R, G, B, A by position: three
// channels become R, G, B. The number of given names is checked later, in add().
std::vector<std::string> channelNames(const HandedImage& image, const std::vector<std::string>& named,
                                      const std::string& argument) {
  if (!named.empty()) return named;
  if (image.buffer) return image.names;
  const py::ssize_t count = image.pixels.shape(2);
  // Also keeps rgba.begin() + count below within the four names.
  if (count > 4)
    throw BadValue(argument + " has " + std::to_string(count) + " channels; name them with channels=[...]");
  const std::vector<std::string> rgba{"R", "G", "B", "A"};
  return {rgba.begin(), rgba.begin() + count};
}

// Sets the windows that images added later must match; source is the name used for them in the
// error text.
void ArrayImage::expectWindows(const FileWindows& windows, const std::string& source) {
  windows_ = windows;
  windowsSource_ = source;
}

// An empty windowsSource_ means no windows are set yet, so the first image defines them and every
// later one is compared with it.
void ArrayImage::checkWindows(const HandedImage& image, const std::string& argument) {
  if (windowsSource_.empty()) {
    windows_ = image.windows;
    windowsSource_ = argument;
  } else if (!sameWindows(image.windows, windows_)) {
    throw BadValue(argument + " is " + windowsText(image.windows) + " but " + windowsSource_ + " is " +
                   windowsText(windows_));
  }
}

void ArrayImage::add(const HandedImage& image, const std::vector<std::string>& channels, const std::string& argument) {
  // Element access is not bounds-checked, so the channel count has to be compared before the loops
  // run.
  const auto pixels = image.pixels.unchecked<3>();
  if (static_cast<std::size_t>(pixels.shape(2)) != channels.size())
    throw BadValue(argument + " has " + std::to_string(pixels.shape(2)) + " channels but " +
                   std::to_string(channels.size()) + (channels.size() == 1 ? " name (" : " names (") +
                   joinNames(channels) + ")");
  checkWindows(image, argument);
  const int width = windows_.data.width, height = windows_.data.height;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    // Chan_Black is a placeholder: take() assigns the real channel numbers from the names.
    ImagePlane plane{Chan_Black, channels[c], PlaneValues(static_cast<std::size_t>(width) * height, 0.0f)};
    // Flips the rows: with a height of 1080, array row 0 lands in plane row 1079.
    for (int i = 0; i < height; ++i)
      for (int x = 0; x < width; ++x)
        plane.values[static_cast<std::size_t>(height - 1 - i) * width + x] = pixels(i, x, c);
    planes_.push_back(std::move(plane));
  }
}

// Names are mapped all together because a channel repeated across separate add() calls can only be
// noticed here.
PlanarImage ArrayImage::take() {
  std::vector<std::string> names, twice;
  for (const ImagePlane& p : planes_) names.push_back(p.name);
  const std::vector<Channel> numbers = mapFileChannels(names, false, &twice);
  if (!twice.empty()) throw BadValue("the channel " + twice.front() + " is given twice (" + joinNames(names) + ")");
  PlanarImage image(hostFormat(windows_), hostBox(windows_));
  for (std::size_t p = 0; p < planes_.size(); ++p) {
    // One copy fills the whole plane, which relies on the image keeping its rows back to back from
    // the lowest row up.
    const std::size_t index = image.addPlane(numbers[p], planes_[p].name);
    // rows are indexed by absolute column
    std::copy(planes_[p].values.begin(), planes_[p].values.end(), image.row(index, image.box().y()) + image.box().x());
  }
  // Only the planes are dropped. The windows stay, so images added afterwards must still match
  // them.
  planes_.clear();
  return image;
}

namespace {

// The channels over rows [y, t) and columns [x, r), top row first.
py::array_t<float> pixelsOf(const PlanarImage& image, const std::vector<Channel>& channels, const Box& area) {
  py::array_t<float> array({area.h(), area.w(), static_cast<int>(channels.size())});
  // Row 0 reads the top line, y = t - 1: for an area from 0 to 1080 that is 1079.
  auto out = array.mutable_unchecked<3>();
  for (int i = 0; i < area.h(); ++i)
    for (int x = 0; x < area.w(); ++x)
      for (std::size_t c = 0; c < channels.size(); ++c)
        out(i, x, c) = image.at(area.x() + x, area.t() - 1 - i, channels[c]);
  return array;
}

}  // namespace

// Covers the whole format and not the image's box, so the array always has the display window's
// size.
py::array_t<float> arrayOf(const PlanarImage& image, const std::vector<Channel>& channels) {
  const Format& format = image.format();
  return pixelsOf(image, channels, Box(format.x(), format.y(), format.r(), format.t()));
}

py::object imageBufOf(const PlanarImage& image, const py::handle& like) {
  const py::module_ oiio = py::module_::import("OpenImageIO");
  const py::object likeSpec = like.attr("spec")();
  // Only the origin is used, to place the result where like has its display window, so the size is
  // left at 0.
  const FileRect display{likeSpec.attr("full_x").cast<int>(), likeSpec.attr("full_y").cast<int>(), 0, 0};
  const FileWindows windows = fileWindows(image.format(), image.box(), DisplayOrigin{display.x, display.y});
  // Works on a copy, so like keeps its own spec while its other attributes carry over to the
  // result.
  py::object spec = oiio.attr("ImageSpec")(likeSpec);
  spec.attr("set_format")(oiio.attr("FLOAT"));
  std::vector<Channel> channels;
  std::vector<std::string> names;
  for (const ImagePlane& p : image.planes()) {
    channels.push_back(p.channel);
    names.push_back(p.name);
  }
  // Gives -1 for an absent channel, which is how OpenImageIO marks one. The copied indices must be
  // replaced because they refer to like's channel order.
  const auto indexOf = [&](Channel z) {
    const auto at = std::find(channels.begin(), channels.end(), z);
    return at == channels.end() ? -1 : static_cast<int>(at - channels.begin());
  };
  spec.attr("nchannels") = static_cast<int>(names.size());
  spec.attr("channelnames") = py::tuple(py::cast(names));
  spec.attr("alpha_channel") = indexOf(Chan_Alpha);
  spec.attr("z_channel") = indexOf(Chan_Z);
  const auto place = [&](const char* x, const char* y, const char* w, const char* h, const FileRect& rect) {
    spec.attr(x) = rect.x;
    spec.attr(y) = rect.y;
    spec.attr(w) = rect.width;
    spec.attr(h) = rect.height;
  };
  place("full_x", "full_y", "full_width", "full_height", windows.display);
  place("x", "y", "width", "height", windows.data);
  py::object buffer = oiio.attr("ImageBuf")(spec);
  const Box& box = image.box();
  // The pixels must cover the same box that gave the data window above, as the default ROI means
  // the whole buffer.
  buffer.attr("set_pixels")(oiio.attr("ROI")(), pixelsOf(image, channels, box));
  return buffer;
}

}  // namespace sorvel::python
