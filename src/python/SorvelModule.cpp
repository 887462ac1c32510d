#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "render/NodeInstance.h"
#include "python/ArrayImages.h"
#include "python/FileInfo.h"
#include "io/OutputFormat.h"
#include "python/FileRender.h"
#include "python/KnobPanel.h"
#include "python/MemoryRender.h"
#include "python/RenderArguments.h"
#include "python/RenderErrors.h"

namespace py = pybind11;

namespace sorvel::python {

namespace {

const std::vector<std::string> kRenderOptions{"kernel", "mattes", "camera", "deep", "channels", "threads"};

void warn(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings)
    if (PyErr_WarnEx(PyExc_UserWarning, w.c_str(), 1) < 0) throw py::error_already_set();
}

std::optional<PlanarImage> imageOption(const py::kwargs& options, const char* name) {
  if (!hasOption(options, name)) return std::nullopt;
  ArrayImage image;
  image.add(options[name], defaultChannelNames(options[name], name), name);
  return image.take();
}

// mattes={"name": H x W array, ...}
std::optional<PlanarImage> mattesOption(const py::kwargs& options) {
  if (!hasOption(options, "mattes")) return std::nullopt;
  if (!py::isinstance<py::dict>(options["mattes"]))
    throw py::type_error("mattes: expected a dict of channel name to H x W array, e.g. {'matte.A': array}");
  ArrayImage image;
  for (const auto& [name, array] : py::reinterpret_borrow<py::dict>(options["mattes"]))
    image.add(array, {py::str(name)}, "mattes['" + std::string(py::str(name)) + "']");
  if (image.empty()) return std::nullopt;
  return image.take();
}

std::optional<PlanarImage> inputImage(const py::object& rgba, const py::object& depth, const py::kwargs& options) {
  if (rgba.is_none() && depth.is_none()) {
    if (!hasOption(options, "deep")) throw BadValue("nothing to render: give rgba and depth (or deep=)");
    return std::nullopt;
  }
  if (rgba.is_none()) throw BadValue("depth without rgba: give the image too");
  ArrayImage image;
  image.add(rgba, hasOption(options, "channels") ? namesOption(options, "channels") : defaultChannelNames(rgba, "rgba"),
            "rgba");
  if (!depth.is_none()) image.add(depth, {"Z"}, "depth");
  else if (!hasOption(options, "deep")) throw BadValue("depth is needed (an H x W array), unless deep= is given");
  return image.take();
}

py::array_t<float> render(const py::object& rgba, const py::object& depth, const py::kwargs& options) {
  MemoryInputs inputs;
  inputs.image = inputImage(rgba, depth, options);
  inputs.kernel = imageOption(options, "kernel");
  inputs.mattes = mattesOption(options);
  inputs.camera = cameraOption(options);
  inputs.deep = deepOption(options);
  std::vector<DD::Image::Channel> channels = imageChannels(inputs);
  if (!depth.is_none()) std::erase(channels, DD::Image::Chan_Z);  // the depth goes in, not out
  const std::vector<KnobText> knobs = knobTexts(options, kRenderOptions);
  const unsigned threads = threadsOption(options);
  MemoryResult result;
  {
    py::gil_scoped_release unlocked;
    result = renderInMemory(std::move(inputs), knobs, channels, threads);
  }
  warn(result.warnings);
  return arrayOf(result.image, channels);
}

py::dict figuresOf(const FrameFigures& f) {
  const py::dict times(py::arg("read") = f.times.read, py::arg("open") = f.times.open, py::arg("rows") = f.times.rows,
                       py::arg("write") = f.times.write);
  return py::dict(py::arg("frame") = f.frame ? py::object(py::int_(*f.frame)) : py::none(),
                  py::arg("output") = f.output, py::arg("seconds") = f.seconds,
                  py::arg("largest_blur") = f.largestBlur, py::arg("times") = times,
                  py::arg("memory_estimate") = f.memoryEstimate,
                  py::arg("focus") = f.focus.empty() ? py::object(py::none()) : py::str(f.focus));
}

py::list renderFileCall(const py::object& input, const py::object& output, const py::kwargs& options) {
  FileRenderCall call;
  readFileOptions(options, call);
  if (!input.is_none()) call.settings.inputs.image = path(input, "input");
  call.settings.output = path(output, "output");
  if (!outputFormatFor(call.settings.output)) throw BadValue("output: " + unknownOutputFormat(call.settings.output));
  const bool quiet = call.quiet;
  const std::vector<KnobText> knobs = knobTexts(options, fileOptionKeywords());
  FileRenderResult result;
  {
    py::gil_scoped_release unlocked;
    result = renderFile(std::move(call), knobs);
  }
  if (!quiet) warn(result.warnings);
  py::list frames;
  for (const FrameFigures& f : result.frames) frames.append(figuresOf(f));
  return frames;
}

py::dict info(const py::object& file, const py::object& view, const py::object& depthChannel) {
  return fileInfo(path(file, "path"), view.is_none() ? "" : std::string(py::str(view)),
                  depthChannel.is_none() ? "" : std::string(py::str(depthChannel)));
}

py::list knobs() {
  std::string problem;
  auto node = NodeInstance::make(problem);
  if (!node) throw NodeProblem(problem);
  return knobPanel(node->op());
}

void translateErrors() {
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const UnknownKnob& e) {
      PyErr_SetString(PyExc_KeyError, e.what());
    } catch (const BadValue& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const FileProblem& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });
}

}  // namespace

PYBIND11_MODULE(sorvel, m) {
  m.doc() = "Depth-of-field defocus of images with a depth channel, through the ztSorvel node.";
  translateErrors();
  m.def("render", &render, py::arg("rgba") = py::none(), py::arg("depth") = py::none(),
        R"(render(rgba, depth, *, kernel=None, mattes=None, camera=None, deep=None, channels=None, threads=None, **knobs)

Defocuses an image held in numpy arrays and returns the result as a new
H x W x C float32 array of the same channels.

rgba     H x W x C float32, top row first; C up to 4 are R, G, B, A, more
         need channels=[...] naming every channel.
depth    H x W float32, the depth channel Z.
kernel   H x W x C float32 aperture image (input "Kernel", channels R, G, B, A).
mattes   {"name": H x W float32, ...}, the "Mattes" input's channels.
camera   dict(focal=mm, haperture=mm, vaperture=mm, focus=distance, fstop=N).
deep     a deep EXR's file name or an OpenImageIO ImageBuf holding deep
         samples; rgba and depth may then be None (the deep colour alone).
threads  threads to render on (default, or 0: the CPUs this process may run on).
**knobs  the node's knobs by their panel names (sorvel.knobs()), e.g.
         focalPlane=280, kernelType="Aperture Blades", kChrAbbOff=(0.6, 1, 1).

Raises KeyError for an unknown knob, ValueError for a value or array that
does not fit, OSError for a file that cannot be read and RuntimeError for
the node's own errors. The node's warnings come as UserWarning. The
interpreter lock is released while the rows render.)");
  m.def("render_file", &renderFileCall, py::arg("input"), py::arg("output"),
        R"(render_file(input, output, **options_and_knobs)

Renders from files to a file as `sorvel render` does and returns a dict per
frame written: frame, output, seconds, largest_blur, times (read, open,
rows, write), memory_estimate and focus (what focus_at set, or None).

input is --input (None with deep= for the deep image alone), output -o.
Every other option of the command is a keyword of the same name
(--skip-missing is skip_missing): kernel, mattes, deep, depth and preview
file names (depth_channel the depth file's channel), camera a dict,
channels a list, settings a settings file or a list of them (applied in
order before the keyword knobs), settings_from an image rendered by sorvel,
frames a frame list such as "1-10x2" or a frame number, skip_missing and
quiet True or False, frames_in_flight, threads, memory_limit (bytes, or
"8G"), compression, datatype ("half" or "float"), view, proxy (a scale in
(0, 1]), focus_at and focus_at_image a pixel (x, y). Every other keyword
sets a knob. Nothing is written on failure; every frame's inputs are
checked before the first frame renders. Raises KeyError for an unknown
keyword knob, TypeError for an option of the wrong type, ValueError for a
value, argument or settings line that does not fit (the message names the
argument, or the file and line), OSError for a file that cannot be read or
written and RuntimeError for the node's own errors and a frame too big for
the memory. Warnings come as UserWarning, none with quiet=True.)");
  m.def("info", &info, py::arg("path"), py::arg("view") = py::none(), py::arg("depth_channel") = py::none(),
        R"(info(path, view=None, depth_channel=None)

What `sorvel info` prints of a file, as a dict: path, deep, format
(width, height), box (x, y, r, t in host coordinates, rows bottom-up),
origin (where the file's display window starts), views and the view read,
parts (name, view, deep, box, channels), channels (name, type as stored),
depth (channel, values, finite, infinite, nan, min, max, percentiles by
percent, style, why; None without a depth channel) and deep_samples
(pixels, empty_pixels, samples, max_per_pixel, mean_per_pixel, volumetric,
unsorted_pixels, z_min, z_max; None for a flat file). Raises OSError for a
file that cannot be read and ValueError for a view or depth channel it lacks.)");
  m.def("knobs", &knobs,
        R"(The node's panel: a dict per knob with name, label, tab, kind, items, default, range, range_forced and tooltip.)");
}

}  // namespace sorvel::python
