#include "python/FileOptions.h"

#include "io/ExrWriter.h"
#include "python/RenderArguments.h"
#include "render/ProcessCpus.h"
#include "python/RenderErrors.h"
#include "render/MemoryLimit.h"

namespace py = pybind11;

namespace sorvel::python {

namespace {

bool flag(const py::handle& value, const std::string& argument) {
  if (!py::isinstance<py::bool_>(value) && !py::isinstance(value, py::module_::import("numpy").attr("bool_")))
    throw py::type_error(argument + ": expected True or False, got " + std::string(py::repr(value)));
  return value.cast<bool>();
}

FocusPoint focusPoint(const py::handle& value, const std::string& argument, bool fileCoordinates) {
  const bool pair = (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) && py::len(value) == 2;
  if (!pair) throw py::type_error(argument + ": expected a pixel (x, y), got " + std::string(py::repr(value)));
  const auto coordinate = [&](int i) {
    return static_cast<int>(wholeNumber(value[py::int_(i)], argument, -(1LL << 30), 1LL << 30));
  };
  return FocusPoint{coordinate(0), coordinate(1), fileCoordinates};
}

double proxyScale(const py::handle& value) {
  const double scale = number(value, "proxy");
  if (!(scale > 0.0 && scale <= 1.0))
    throw BadValue("proxy=" + std::string(py::repr(value)) + ": a proxy scale lies in (0, 1]");
  return scale;
}

MemoryLimit memoryLimit(const py::handle& value) {
  const std::string text = py::isinstance<py::str>(value) ? value.cast<std::string>()
                                                          : std::to_string(wholeNumber(value, "memory_limit", 1,
                                                                                       std::numeric_limits<long long>::max()));
  std::uint64_t bytes = 0;
  if (!parseMemorySize(text, bytes))
    throw BadValue("memory_limit='" + text + "' is no memory size: give bytes or a number with K, M, G or T, e.g. "
                   "'8G' or '512M'");
  return MemoryLimit{bytes, "memory_limit=" + text};
}

void focusAt(FileRenderCall& call, const py::handle& value, const char* argument, bool fileCoordinates) {
  if (call.settings.focusAt) throw BadValue("focus_at and focus_at_image: give one pixel to focus on");
  call.settings.focusAt = focusPoint(value, argument, fileCoordinates);
}

using ReadOption = void (*)(FileRenderCall& call, const py::handle& value);

struct FileOption {
  const char* keyword;
  ReadOption read;
};

// The command's render options as keyword arguments, in its order. Output
// and printing are Python's own: warnings are UserWarning (quiet drops
// them) and the figures of --stats come back from render_file.
const FileOption kFileOptions[] = {
    {"kernel", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.kernel = path(v, "kernel"); }},
    {"camera", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.camera = camera(v); }},
    {"deep", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.deep = path(v, "deep"); }},
    {"mattes", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.mattes = path(v, "mattes"); }},
    {"settings", [](FileRenderCall& c, const py::handle& v) { c.settingsFiles = paths(v, "settings"); }},
    {"frames", [](FileRenderCall& c, const py::handle& v) { c.frames = frames(v); }},
    {"skip_missing", [](FileRenderCall& c, const py::handle& v) { c.skipMissing = flag(v, "skip_missing"); }},
    {"frames_in_flight",
     [](FileRenderCall& c, const py::handle& v) {
       c.framesInFlight = static_cast<unsigned>(wholeNumber(v, "frames_in_flight", 1, 64));
     }},
    {"channels", [](FileRenderCall& c, const py::handle& v) { c.settings.channels = names(v, "channels"); }},
    {"threads", [](FileRenderCall& c, const py::handle& v) { c.settings.threads = threads(v); }},
    {"memory_limit", [](FileRenderCall& c, const py::handle& v) { c.settings.memoryLimit = memoryLimit(v); }},
    {"compression",
     [](FileRenderCall& c, const py::handle& v) { c.settings.compression = choice(v, "compression", exrCompressions()); }},
    {"quiet", [](FileRenderCall& c, const py::handle& v) { c.quiet = flag(v, "quiet"); }},
    {"view", [](FileRenderCall& c, const py::handle& v) { c.settings.view = text(v, "view"); }},
    {"depth", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.depth = path(v, "depth"); }},
    {"depth_channel", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.depthChannel = text(v, "depth_channel"); }},
    {"proxy", [](FileRenderCall& c, const py::handle& v) { c.settings.proxyScale = proxyScale(v); }},
    {"datatype",
     [](FileRenderCall& c, const py::handle& v) {
       c.settings.datatype = choice(v, "datatype", {"half", "float"}) == "half" ? SampleType::Half : SampleType::Float;
     }},
    {"preview", [](FileRenderCall& c, const py::handle& v) { c.settings.preview = path(v, "preview"); }},
    {"focus_at", [](FileRenderCall& c, const py::handle& v) { focusAt(c, v, "focus_at", false); }},
    {"focus_at_image", [](FileRenderCall& c, const py::handle& v) { focusAt(c, v, "focus_at_image", true); }},
    {"settings_from", [](FileRenderCall& c, const py::handle& v) { c.settingsFrom = path(v, "settings_from"); }},
};

}  // namespace

OptionNames fileOptionNames() {
  return {.input = "input",
          .kernel = "kernel",
          .camera = "camera",
          .depth = "depth",
          .channels = "channels",
          .proxy = "proxy",
          .focusAt = "focus_at",
          .focusAtImage = "focus_at_image",
          .frames = "frames",
          .skipMissing = "skip_missing=True",
          .knob = ""};
}

void readFileOptions(const py::kwargs& arguments, FileRenderCall& call) {
  call.settings.threads = defaultThreads().cpus;
  call.settings.optionNames = fileOptionNames();
  for (const FileOption& option : kFileOptions)
    if (hasOption(arguments, option.keyword)) option.read(call, arguments[option.keyword]);
  if (!call.settings.inputs.depthChannel.empty() && call.settings.inputs.depth.empty())
    throw BadValue("depth_channel='" + call.settings.inputs.depthChannel + "' without depth: give the depth file");
}

std::vector<std::string> fileOptionKeywords() {
  std::vector<std::string> keywords;
  for (const FileOption& option : kFileOptions) keywords.push_back(option.keyword);
  return keywords;
}

}  // namespace sorvel::python
