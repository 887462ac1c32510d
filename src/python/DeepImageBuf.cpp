/*
 * Turns the deep samples that a Python helper reads from an ImageBuf into a deep operator. The
 * helper hands over two windows, the channel names, a count per pixel and one table of samples;
 * the names become host channels, and planeOf regroups the table into host pixels. The table
 * follows the buffer's scanlines while the plane is filled in the host's row order, so each pixel
 * finds its samples through running offsets.
 */
#include "python/DeepImageBuf.h"

#include <cstdint>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "io/DeepImageOp.h"
#include "io/FileChannels.h"
#include "io/FileWindows.h"
#include "python/RenderErrors.h"

namespace py = pybind11;

namespace sorvel::python {

using namespace DD::Image;

namespace {

// For each slot of a sample of `map`, the buffer channel it takes, -1 for none.
std::vector<int> bufferChannelsOf(const std::vector<Channel>& channelOfBuffer, const ChannelMap& map) {
  std::vector<int> slots(map.size(), -1);
  int front = -1;
  for (std::size_t c = 0; c < channelOfBuffer.size(); ++c) {
    const int slot = map.chanNo(channelOfBuffer[c]);
    if (slot < 0) continue;  // a name given twice
    slots[slot] = static_cast<int>(c);
    if (channelOfBuffer[c] == Chan_DeepFront) front = static_cast<int>(c);
  }
  // The slot exists because planeOf puts front and back in its set whatever the buffer holds. With
  // the columns Z, A and no ZBack, front is 0, so back becomes 0 too and each sample starts and
  // ends at the same depth.
  int& back = slots[map.chanNo(Chan_DeepBack)];
  if (back < 0) back = front;
  return slots;
}

FileRect rectOf(const py::handle& rect) {
  const auto v = rect.cast<std::vector<int>>();
  return FileRect{v.at(0), v.at(1), v.at(2), v.at(3)};
}

// The samples as sorvel._imagebuf.deep_samples gives them.
struct DeepSamples {
  FileWindows windows;
  std::vector<std::string> names;
  py::array_t<std::uint32_t> counts;  // per pixel of the data window, scanline by scanline
  py::array_t<float> values;          // sample by sample, a column per channel
};

DeepSamples deepSamplesOf(const py::handle& buffer, const std::string& argument) {
  const py::object read = py::module_::import("sorvel._imagebuf").attr("deep_samples");
  py::tuple parts;
  try {
    // This runs Python code: a ValueError becomes a BadValue that names the argument, while other
    // exceptions pass through as they are.
    parts = read(buffer);
  } catch (const py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError)) throw;
    throw BadValue(argument + ": " + std::string(py::str(e.value())));
  }
  // The tuple's order is a contract with deep_samples: two rectangles in the order of FileWindows'
  // members, then names, counts and values.
  return DeepSamples{FileWindows{rectOf(parts[0]), rectOf(parts[1])}, parts[2].cast<std::vector<std::string>>(),
                     py::array_t<std::uint32_t>(parts[3]), py::array_t<float>(parts[4])};
}

DeepPlane planeOf(const DeepSamples& samples, const std::vector<Channel>& channels) {
  ChannelSet set{Chan_DeepFront, Chan_DeepBack};
  for (Channel z : channels) set += z;
  const Box box = hostBox(samples.windows);
  DeepPlane plane(box, set);
  const std::vector<int> slots = bufferChannelsOf(channels, plane.channelMap());
  const FileRect& data = samples.windows.data;
  // where each pixel's samples start
  const auto counts = samples.counts.unchecked<1>();
  // Counts of 2, 0, 3 give 0, 2, 2, 5: pixel p owns the rows from first[p] up to first[p + 1], so
  // the second pixel is empty. The extra entry closes the last pixel, and 64 bits keep the sum
  // from wrapping.
  std::vector<std::int64_t> first(static_cast<std::size_t>(counts.shape(0)) + 1, 0);
  for (py::ssize_t p = 0; p < counts.shape(0); ++p) first[p + 1] = first[p] + counts(p);
  const auto values = samples.values.unchecked<2>();
  DeepOutPixel pixel;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      // With a data window at (10, 20) and 100 wide, the file's pixel (12, 21) is number 1 * 100 +
      // 2 = 102.
      const std::int64_t p = static_cast<std::int64_t>(fileRow(samples.windows, y) - data.y) * data.width +
                             (fileColumn(samples.windows, x) - data.x);
      pixel.clear();
      for (std::int64_t s = first[p]; s < first[p + 1]; ++s)
        for (int c : slots) pixel.push_back(c < 0 ? 0.0f : values(s, c));
      plane.addPixel(pixel);
    }
  plane.finish();
  return plane;
}

}  // namespace

std::unique_ptr<DeepOp> deepOpOf(const py::handle& buffer, const std::string& argument) {
  const DeepSamples samples = deepSamplesOf(buffer, argument);
  const std::vector<Channel> channels = mapFileChannels(samples.names, true);
  bool hasFront = false;
  for (Channel z : channels) hasFront = hasFront || z == Chan_DeepFront;
  // Refused before planeOf runs, which would fill the missing front with 0 for each sample.
  if (!hasFront)
    throw BadValue(argument + ": the ImageBuf has no depth channel Z (its channels: " + joinNames(samples.names) +
                   ")");
  return std::make_unique<DeepImageOp>(hostFormat(samples.windows), planeOf(samples, channels));
}

}  // namespace sorvel::python
