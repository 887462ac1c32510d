// sorvel._imagebuf: the deep samples of an OpenImageIO ImageBuf as numpy
// arrays. The one part of the module that links the image library, loaded
// only when a caller hands over an ImageBuf, so the library is loaded then
// already; `import sorvel` stays free of its libraries.

#include <cstdint>
#include <stdexcept>

#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imagebuf.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace {

// Integer channels (object ids) keep their numbers instead of a 0..1 scaling.
float sampleValue(const OIIO::DeepData& samples, std::int64_t pixel, int channel, int sample) {
  if (samples.channeltype(channel) == OIIO::TypeDesc::UINT32)
    return static_cast<float>(samples.deep_value_uint(pixel, channel, sample));
  return samples.deep_value(pixel, channel, sample);
}

// (display window, data window, channel names, samples per pixel of the
// data window scanline by scanline, values sample by sample); windows as
// (x, y, width, height) in the file's coordinates.
py::tuple deepSamples(OIIO::ImageBuf& buffer) {
  if (!buffer.read()) throw std::invalid_argument("the ImageBuf cannot be read: " + buffer.geterror());
  const OIIO::ImageSpec& spec = buffer.spec();
  const OIIO::DeepData* samples = buffer.deepdata();
  if (!spec.deep || !samples) throw std::invalid_argument("the ImageBuf holds a flat image; a deep image is needed");
  const std::int64_t pixels = samples->pixels();
  const int channels = samples->channels();
  py::array_t<std::uint32_t> counts(pixels);
  std::int64_t total = 0;
  for (std::int64_t p = 0; p < pixels; ++p) total += counts.mutable_at(p) = samples->samples(p);
  py::array_t<float> values({total, static_cast<std::int64_t>(channels)});
  auto out = values.mutable_unchecked<2>();
  std::int64_t row = 0;
  for (std::int64_t p = 0; p < pixels; ++p)
    for (int s = 0; s < static_cast<int>(samples->samples(p)); ++s, ++row)
      for (int c = 0; c < channels; ++c) out(row, c) = sampleValue(*samples, p, c, s);
  return py::make_tuple(py::make_tuple(spec.full_x, spec.full_y, spec.full_width, spec.full_height),
                        py::make_tuple(spec.x, spec.y, spec.width, spec.height), spec.channelnames, counts, values);
}

}  // namespace

PYBIND11_MODULE(_imagebuf, m) {
  m.doc() = "The deep samples of OpenImageIO ImageBufs, for sorvel.render(deep=...).";
  m.def("deep_samples", &deepSamples, py::arg("buffer"));
}
