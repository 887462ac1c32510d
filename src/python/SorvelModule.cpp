#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "render/NodeInstance.h"
#include "python/ArrayImages.h"
#include "python/FileInfo.h"
#include "python/FileRender.h"
#include "python/KnobPanel.h"
#include "python/MemoryRender.h"
#include "python/RenderArguments.h"
#include "python/RenderErrors.h"

namespace py = pybind11;

namespace sorvel::python {

namespace {

const std::vector<std::string> kRenderOptions{"kernel", "mattes", "camera", "deep", "channels", "threads"};
const std::vector<std::string> kFileOptions{"kernel", "mattes", "camera", "deep", "channels", "threads",
                                            "compression", "settings", "frames", "skip_missing"};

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

void renderFileCall(const py::object& input, const py::object& output, const py::kwargs& options) {
  RenderSettings settings;
  if (!input.is_none()) settings.inputs.image = path(input, "input");
  settings.output = path(output, "output");
  settings.inputs.kernel = pathOption(options, "kernel");
  settings.inputs.mattes = pathOption(options, "mattes");
  settings.inputs.deep = pathOption(options, "deep");
  settings.inputs.camera = cameraOption(options);
  settings.channels = namesOption(options, "channels");
  settings.threads = threadsOption(options);
  if (hasOption(options, "compression")) settings.compression = py::str(options["compression"]);
  FileRenderOptions fileOptions;
  fileOptions.settingsFiles = pathsOption(options, "settings");
  fileOptions.frames = framesOption(options);
  fileOptions.skipMissing = hasOption(options, "skip_missing") && py::bool_(options["skip_missing"]);
  const std::vector<KnobText> knobs = knobTexts(options, kFileOptions);
  std::vector<std::string> warnings;
  {
    py::gil_scoped_release unlocked;
    warnings = renderFile(std::move(settings), fileOptions, knobs);
  }
  warn(warnings);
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
        R"(render_file(input, output, *, kernel=None, mattes=None, camera=None, deep=None, channels=None, threads=None, compression="zip", settings=None, frames=None, skip_missing=False, **knobs)

Renders from files to an EXR file as `sorvel render` does: input is
--input (None with deep= for the deep image alone), the options are the
command's (file names for kernel, mattes and deep, camera as a dict, channels
as a list, settings a settings file's name or a list of them, applied in
order before the keyword knobs, frames a frame list such as "1-10x2" or a
frame number for file names with frame patterns, skip_missing to leave out
frames whose inputs are missing) and every other keyword sets a knob.
Nothing is written on failure; every frame's inputs are checked before the
first frame renders. Raises KeyError for an unknown keyword knob,
ValueError for a value, argument or settings line that does not fit (the
message names the file and line), OSError for a file that cannot be read or
written and RuntimeError for the node's own errors.)");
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
