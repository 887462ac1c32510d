/*
 * Defines the _sorvel Python module: its functions, its exception classes and the translation of
 * C++ errors into them. render and render_file follow one pattern: read all Python arguments into
 * plain C++ values, release the interpreter lock for the render, then take it back to give
 * warnings and build the result. The keywords in the option tables are read as options and the
 * rest are taken as knobs. Errors travel as the C++ types of RenderErrors.h and become Python
 * exceptions only at the module's edge.
 */
#include <algorithm>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "io/FileChannels.h"
#include "io/OutputFormat.h"
#include "python/ArrayImages.h"
#include "python/FileInfo.h"
#include "python/FileRender.h"
#include "python/KnobPanel.h"
#include "python/MemoryRender.h"
#include "python/RenderArguments.h"
#include "python/RenderErrors.h"
#include "render/ChangedKnobs.h"
#include "render/NodeInstance.h"

namespace py = pybind11;

namespace sorvel::python {

namespace {

// sorvel.render's keywords that are no knobs, with the types they take.
const std::vector<KeywordOption> kRenderOptions{
    {"kernel", "Image"},
    {"mattes", "Mapping[str, Image] | OpenImageIO.ImageBuf"},
    {"camera", "Mapping[str, float]"},
    {"deep", "Path | OpenImageIO.ImageBuf"},
    {"channels", "Sequence[str]"},
    {"threads", "int"},
};

void warn(const std::vector<std::string>& warnings) {
  // PyErr_WarnEx returns a negative number when the caller's filters turn warnings into errors.
  // The Python error is then already set, so it is thrown on and the warnings after it are not
  // given.
  for (const std::string& w : warnings)
    if (PyErr_WarnEx(PyExc_UserWarning, w.c_str(), 1) < 0) throw py::error_already_set();
}

std::optional<PlanarImage> imageOption(const py::kwargs& options, const char* name) {
  // An empty optional leaves the input unconnected.
  if (!hasOption(options, name)) return std::nullopt;
  const HandedImage handed = handedImage(options[name], name);
  ArrayImage image;
  // The option's name is passed along so that errors about the image can say which argument they
  // mean.
  image.add(handed, channelNames(handed, {}, name), name);
  return image.take();
}

// One channel of an image: an ImageBuf's Z when it has several.
HandedImage oneChannel(HandedImage image, const std::string& argument) {
  // Arrays, and buffers with a single channel, go through unchanged, so a one-channel depth need
  // not be called Z.
  if (!image.buffer || image.names.size() < 2) return image;
  const auto z = std::find(image.names.begin(), image.names.end(), "Z");
  if (z == image.names.end())
    throw BadValue(argument + ": the ImageBuf has no channel Z (its channels: " + joinNames(image.names) + ")");
  const py::ssize_t c = z - image.names.begin();
  // A slice keeps the channel axis where a plain index would drop it. With the names R, G, B, A,
  // Z, c is 4 and the slice 4:5 leaves a last axis of length 1.
  image.pixels = py::array_t<float>(image.pixels[py::make_tuple(py::ellipsis(), py::slice(c, c + 1, 1))]);
  image.names = {"Z"};
  return image;
}

// mattes={"name": H x W array or ImageBuf, ...}, or an ImageBuf of named
// channels; the windows of the image they modulate.
std::optional<PlanarImage> mattesOption(const py::kwargs& options, const std::optional<HandedImage>& rgba) {
  if (!hasOption(options, "mattes")) return std::nullopt;
  const py::handle mattes = options["mattes"];
  ArrayImage image;
  // The windows are set before the first matte is added, so they are known for each of them.
  if (rgba) image.expectWindows(rgba->windows, "rgba");
  if (py::isinstance<py::dict>(mattes)) {
    for (const auto& [name, matte] : py::reinterpret_borrow<py::dict>(mattes)) {
      // The key becomes part of the argument's name, so an error points at one entry, as in
      // mattes['matte.A'].
      const std::string argument = "mattes['" + std::string(py::str(name)) + "']";
      image.add(handedImage(matte, argument), {py::str(name)}, argument);
    }
  } else {
    const HandedImage handed = handedImage(mattes, "mattes");
    // A bare array carries no channel names, and without names the mattes cannot be told apart.
    // Only an ImageBuf or the dict's keys supply them.
    if (!handed.buffer)
      throw BadType("mattes: expected a dict of channel name to H x W array, e.g. {'matte.A': array}, or an "
                    "ImageBuf");
    image.add(handed, handed.names, "mattes");
  }
  // An empty dict adds no channel and counts as no mattes at all, so the input stays unconnected.
  if (image.empty()) return std::nullopt;
  return image.take();
}

// Puts colour and depth together into the single image of input 0 and refuses combinations that
// cannot render. Depth may come from the depth argument, from a Z channel inside rgba, or be left
// out when deep= is given. An empty result means that the deep image alone is rendered.
std::optional<PlanarImage> inputImage(const std::optional<HandedImage>& rgba, const py::object& depth,
                                      const py::kwargs& options) {
  if (!rgba && depth.is_none()) {
    if (!hasOption(options, "deep")) throw BadValue("nothing to render: give rgba and depth (or deep=)");
    return std::nullopt;
  }
  if (!rgba) throw BadValue("depth without rgba: give the image too");
  // The names would come from two places and could contradict each other, so the call is refused.
  if (rgba->buffer && hasOption(options, "channels"))
    throw BadValue("channels: an ImageBuf names its own channels (" + joinNames(rgba->names) + ")");
  ArrayImage image;
  const std::vector<std::string> names = channelNames(*rgba, namesOption(options, "channels"), "rgba");
  image.add(*rgba, names, "rgba");
  // rgba may bring its own depth, as an array with channels=['R', 'G', 'B', 'A', 'Z'] does; then
  // no depth argument is needed.
  const bool ownDepth = std::find(names.begin(), names.end(), "Z") != names.end();
  // The channel is named Z whatever the buffer called it, so the node finds depth under one name.
  if (!depth.is_none()) image.add(oneChannel(handedImage(depth, "depth"), "depth"), {"Z"}, "depth");
  else if (!ownDepth && !hasOption(options, "deep"))
    throw BadValue("depth is needed (an H x W array), unless deep= is given");
  return image.take();
}

// Gathers the inputs, renders them and returns the result in the form rgba came in: an ImageBuf
// for an ImageBuf, an H x W array for an H x W array, otherwise H x W x C. With rgba=None the
// result is an array as well.
py::object render(const py::object& rgba, const py::object& depth, const py::kwargs& options) {
  const std::optional<HandedImage> image = rgba.is_none() ? std::nullopt : std::optional(handedImage(rgba, "rgba"));
  MemoryInputs inputs;
  inputs.image = inputImage(image, depth, options);
  inputs.kernel = imageOption(options, "kernel");
  inputs.mattes = mattesOption(options, image);
  inputs.camera = cameraOption(options);
  inputs.deep = deepOption(options);
  // The channel list has to be taken here, because inputs is moved into the render further down.
  std::vector<NamedChannel> channels = imageChannels(inputs);
  // the depth given apart goes in, not out
  if (!depth.is_none()) std::erase_if(channels, [](const NamedChannel& c) { return c.channel == DD::Image::Chan_Z; });
  // Keywords missing from the table are taken as knobs, so a misspelt option ends up as an unknown
  // knob.
  const std::vector<KnobText> knobs = knobTexts(options, keywordsOf(kRenderOptions));
  const unsigned threads = threadsOption(options);
  MemoryResult result;
  {
    // The lock is given up for this block only. It is taken back at the closing brace, also when
    // the render throws, before warn and the array code touch Python again. Everything used inside
    // must therefore be plain C++ data.
    py::gil_scoped_release unlocked;
    result = renderInMemory(std::move(inputs), knobs, channels, threads);
  }
  warn(result.warnings);
  if (image && image->buffer) return imageBufOf(result.image, rgba);
  std::vector<DD::Image::Channel> numbers;
  // The array's channels follow the order of this list, which is the order of the input's
  // channels.
  for (const NamedChannel& c : channels) numbers.push_back(c.channel);
  py::array_t<float> out = arrayOf(result.image, numbers);
  // The array has three axes, so a two-dimensional input would get H x W x 1 back; the reshape
  // drops the last axis.
  if (image && image->twoDimensional) return out.reshape({out.shape(0), out.shape(1)});
  return out;
}

py::dict figuresOf(const FrameFigures& f) {
  const py::dict times(py::arg("read") = f.times.read, py::arg("open") = f.times.open, py::arg("rows") = f.times.rows,
                       py::arg("write") = f.times.write);
  // A render without a frame number gives None for "frame", so callers can tell it from frame 0.
  return py::dict(py::arg("frame") = f.frame ? py::object(py::int_(*f.frame)) : py::none(),
                  py::arg("output") = f.output, py::arg("seconds") = f.seconds,
                  py::arg("largest_blur") = f.largestBlur, py::arg("times") = times,
                  py::arg("memory_estimate") = f.memoryEstimate,
                  py::arg("focus") = f.focus.empty() ? py::object(py::none()) : py::str(f.focus));
}

// Reads a call's options into a FileRenderCall, renders and returns the figures of the frames. The
// two positional arguments are stored after the keywords have been read. Warnings are given before
// any error about skipped frames, so both reach the caller.
py::list renderFileCall(const py::object& input, const py::object& output, const py::kwargs& options) {
  FileRenderCall call;
  readFileOptions(options, call);
  // With None the image setting is left as readFileOptions set it.
  if (!input.is_none()) call.settings.inputs.image = path(input, "input");
  call.settings.output = path(output, "output");
  // The output's format is checked before the render starts, so an unknown one costs no rendering
  // time.
  if (!outputFormatFor(call.settings.output)) throw BadValue("output: " + unknownOutputFormat(call.settings.output));
  // Copied out now because call is moved into the render below and must not be read after that.
  const bool quiet = call.quiet;
  const std::vector<KnobText> knobs = knobTexts(options, keywordsOf(fileKeywordOptions()));
  FileRenderResult result;
  {
    py::gil_scoped_release unlocked;
    result = renderFile(std::move(call), knobs);
  }
  if (!quiet) warn(result.warnings);
  // Raised only after the other frames were written: their files stay, but their figures are not
  // returned, as the exception takes the place of the list.
  if (!result.skippedProblem.empty()) throw FileProblem(result.skippedProblem);
  py::list frames;
  for (const FrameFigures& f : result.frames) frames.append(figuresOf(f));
  return frames;
}

py::dict info(const py::object& file, const py::object& view, const py::object& depthChannel) {
  // None becomes an empty name. Other values go through str, so view=2 is looked up as "2".
  return fileInfo(path(file, "path"), view.is_none() ? "" : std::string(py::str(view)),
                  depthChannel.is_none() ? "" : std::string(py::str(depthChannel)));
}

py::list knobs() {
  std::string problem;
  // The node is made for this call and no knob is set on it, so the values knobPanel reads are the
  // defaults. It is destroyed on return; the list holds Python values of its own.
  auto node = NodeInstance::make(problem);
  if (!node) throw NodeProblem(problem);
  return knobPanel(node->op());
}

// The module's exception classes, made once at import and kept while the
// interpreter lives.
struct ErrorClasses {
  // Each pointer owns the reference its creation returned and is not released. A class thus stays
  // valid for the translator even if someone deletes its name from the module. All are null until
  // addErrorClasses has run.
  PyObject* unknownKnob = nullptr;
  PyObject* badValue = nullptr;
  PyObject* badType = nullptr;
  PyObject* file = nullptr;
  PyObject* node = nullptr;
};

ErrorClasses& errorClasses() {
  // The translator is registered as a plain function and can capture nothing, so it reaches the
  // classes through this static.
  static ErrorClasses classes;
  return classes;
}

PyObject* addErrorClass(py::module_& m, const std::string& name, py::handle bases, const char* doc) {
  // The "sorvel." prefix is the module name shown in tracebacks, although the compiled module is
  // called _sorvel.
  PyObject* type = PyErr_NewExceptionWithDoc(("sorvel." + name).c_str(), doc, bases.ptr(), nullptr);
  if (!type) throw py::error_already_set();
  // Borrowing adds a second reference for the module's attribute, so the one returned below
  // remains the caller's.
  m.attr(name.c_str()) = py::reinterpret_borrow<py::object>(type);
  return type;
}

// sorvel.Error catches whatever the module raises; each class under it is
// also the built-in error callers caught before there was one.
void addErrorClasses(py::module_& m) {
  const py::handle error = addErrorClass(m, "Error", PyExc_Exception, "Any error the sorvel module raises.");
  // Two bases make both kinds of handler work: an unknown knob is caught by "except sorvel.Error"
  // and by "except KeyError" alike.
  const auto under = [&](PyObject* builtin) { return py::make_tuple(error, py::handle(builtin)); };
  ErrorClasses& classes = errorClasses();
  classes.unknownKnob = addErrorClass(m, "UnknownKnobError", under(PyExc_KeyError), "A knob the node does not have.");
  classes.badValue = addErrorClass(m, "InvalidValueError", under(PyExc_ValueError),
                                   "A value, array, argument or settings line that does not fit.");
  classes.badType = addErrorClass(m, "InvalidTypeError", under(PyExc_TypeError), "An argument of the wrong type.");
  classes.file = addErrorClass(m, "FileError", under(PyExc_OSError), "A file that cannot be read or written.");
  classes.node = addErrorClass(m, "NodeError", under(PyExc_RuntimeError),
                               "The node's own error, or a frame too big for the memory.");
}

// Built from the same tables that separate options from knobs in the calls, so the list matches
// what the functions accept. The result has one list of (keyword, type) pairs for each of the two
// functions.
py::dict keywordOptions() {
  const auto pairs = [](const std::vector<KeywordOption>& options) {
    py::list list;
    for (const KeywordOption& o : options) list.append(py::make_tuple(o.keyword, o.type));
    return list;
  };
  return py::dict(py::arg("render") = pairs(kRenderOptions), py::arg("render_file") = pairs(fileKeywordOptions()));
}

void translateErrors() {
  py::register_exception_translator([](std::exception_ptr error) {
    const ErrorClasses& classes = errorClasses();
    try {
      // Rethrowing is how the type inside an exception_ptr is found. A type not caught below
      // leaves this function, and pybind11 then offers it to the next translator, which is how
      // standard exceptions still get their usual Python errors.
      if (error) std::rethrow_exception(error);
    } catch (const UnknownKnob& e) {
      // PyErr_SetString only records the error; pybind11 returns to Python afterwards, where it is
      // raised with the C++ message as its text.
      PyErr_SetString(classes.unknownKnob, e.what());
    } catch (const BadValue& e) {
      PyErr_SetString(classes.badValue, e.what());
    } catch (const BadType& e) {
      PyErr_SetString(classes.badType, e.what());
    } catch (const FileProblem& e) {
      PyErr_SetString(classes.file, e.what());
    } catch (const NodeProblem& e) {
      PyErr_SetString(classes.node, e.what());
    }
  });
}

}  // namespace

PYBIND11_MODULE(_sorvel, m) {
  m.doc() = "Depth-of-field defocus of images with a depth channel, through the ztSorvel node.";
  // The classes are made before the translator is registered, because it would otherwise hand null
  // pointers to PyErr_SetString.
  addErrorClasses(m);
  translateErrors();
  // Both images default to None so that a call with deep= alone is possible; inputImage decides
  // whether what was given is enough. Keywords not named here arrive in the options dict.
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
  // input has no default, so a render from a deep file alone has to say input=None openly.
  m.def("render_file", &renderFileCall, py::arg("input"), py::arg("output"),
        R"(render_file(input, output, **options_and_knobs)

Renders from files to a file as `sorvel render` does and returns a dict per
frame written: frame, output, seconds, largest_blur, times (read, open,
rows, write), memory_estimate and focus (what focus_at set, or None).

input is --input (None with deep= for the deep image alone), output -o.
Every other option of the command is a keyword of the same name
(--skip-missing is skip_missing): kernel, mattes, deep, depth and preview
file names (depth_channel the depth file's channel, depth_scale,
depth_offset and depth_none numbers for its values), camera a dict,
camera_from an image whose header records the lens,
channels a list, settings a settings file or a list of them (applied in
order before the keyword knobs), settings_from an image rendered by sorvel,
frames a frame list such as "1-10x2" or a frame number, skip_missing True
(or "warn": frames missing an input are left out) or "fail" (left out, and
OSError once the others are written), quiet True or False, frames_in_flight, threads, memory_limit (bytes, or
"8G"), compression, datatype ("half" or "float"), view, proxy (a scale in
(0, 1]), focus_at and focus_at_image a pixel (x, y), display and
view_transform (or preview_colorspace) how the preview is shown, and
input_colorspace and output_colorspace the colour spaces of files that are
no EXR. Every other keyword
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
  m.attr("__version__") = programVersion();
  m.def("_keyword_options", &keywordOptions,
        "The keywords of render and render_file that are no knobs, with the types they take, for the stub.");
}

}  // namespace sorvel::python
