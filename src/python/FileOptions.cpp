/*
 * Reads the keyword options of render_file into a FileRenderCall by way of one table, whose rows
 * pair a keyword with its stub type and a function that checks and stores the value.
 * readFileOptions sets defaults, walks the table, then checks the options that depend on one
 * another. The list of option keywords comes from the same table, so a new row is both read and
 * listed.
 */
#include "python/FileOptions.h"

#include <cmath>

#include "io/ExrWriter.h"
#include "python/RenderArguments.h"
#include "render/ProcessCpus.h"
#include "python/RenderErrors.h"
#include "render/MemoryLimit.h"

namespace py = pybind11;

namespace sorvel::python {

namespace {

bool isFlag(const py::handle& value) {
  // numpy's bool is not a subclass of Python's, so it needs its own test; numpy is looked up only
  // when the value is not a plain bool.
  return py::isinstance<py::bool_>(value) || py::isinstance(value, py::module_::import("numpy").attr("bool_"));
}

bool flag(const py::handle& value, const std::string& argument) {
  // Truthiness is not enough: quiet=1 or quiet='no' raises instead of counting as True.
  if (!isFlag(value)) throw BadType(argument + ": expected True or False, got " + std::string(py::repr(value)));
  return value.cast<bool>();
}

FocusPoint focusPoint(const py::handle& value, const std::string& argument, bool fileCoordinates) {
  // The length is asked for only once the value is known to be a tuple or list, so a plain number
  // gets the message below and not an error from len.
  const bool pair = (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) && py::len(value) == 2;
  if (!pair) throw BadType(argument + ": expected a pixel (x, y), got " + std::string(py::repr(value)));
  const auto coordinate = [&](int i) {
    // The bounds of 2^30 either side of zero fit an int, so the cast loses nothing. Negative
    // coordinates are let through, and both coordinates report errors under the same argument
    // name.
    return static_cast<int>(wholeNumber(value[py::int_(i)], argument, -(1LL << 30), 1LL << 30));
  };
  // The flag only records which coordinates the numbers are in; no conversion happens here.
  return FocusPoint{coordinate(0), coordinate(1), fileCoordinates};
}

double proxyScale(const py::handle& value) {
  const double scale = number(value, "proxy");
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well. 0.5
  // and 1.0 pass; 0 and 1.5 do not.
  if (!(scale > 0.0 && scale <= 1.0))
    throw BadValue("proxy=" + std::string(py::repr(value)) + ": a proxy scale lies in (0, 1]");
  return scale;
}

double finiteNumber(const py::handle& value, const std::string& argument) {
  const double v = number(value, argument);
  // NaN and the infinities are floats that number may let through, so options that need a real
  // quantity come here instead.
  if (!std::isfinite(v)) throw BadValue(argument + "=" + std::string(py::repr(value)) + ": expected a finite number");
  return v;
}

MemoryLimit memoryLimit(const py::handle& value) {
  // A whole number is turned into text so that both forms go through one parser: 1024 becomes
  // '1024' and is read just as a string would be. The range passed to wholeNumber starts at 1,
  // which rules out zero and negative numbers.
  const std::string text = py::isinstance<py::str>(value) ? value.cast<std::string>()
                                                          : std::to_string(wholeNumber(value, "memory_limit", 1,
                                                                                       std::numeric_limits<long long>::max()));
  std::uint64_t bytes = 0;
  if (!parseMemorySize(text, bytes))
    throw BadValue("memory_limit='" + text + "' is no memory size: give bytes or a number with K, M, G or T, e.g. "
                   "'8G' or '512M'");
  // The limit carries its source in the caller's own spelling, such as memory_limit=8G, beside the
  // byte count.
  return MemoryLimit{bytes, "memory_limit=" + text};
}

// True is "warn", as the command's bare --skip-missing.
std::string skipMissing(const py::handle& value) {
  // Strings are settled first, then flags: 'fail' stays 'fail', True becomes 'warn' and False
  // becomes empty, which means no frame may lack its inputs. An int such as 1 matches neither and
  // raises.
  if (py::isinstance<py::str>(value)) return choice(value, "skip_missing", {"warn", "fail"});
  if (isFlag(value)) return value.cast<bool>() ? "warn" : "";
  throw BadType("skip_missing: expected True, False, 'warn' or 'fail', got " + std::string(py::repr(value)));
}

void focusAt(FileRenderCall& call, const py::handle& value, const char* argument, bool fileCoordinates) {
  // Two keywords write this one setting, so finding it filled means both were given. That holds
  // only if the call arrives with focusAt unset.
  if (call.settings.focusAt) throw BadValue("focus_at and focus_at_image: give one pixel to focus on");
  call.settings.focusAt = focusPoint(value, argument, fileCoordinates);
}

using ReadOption = void (*)(FileRenderCall& call, const py::handle& value);

// One row of the option table. `read` is a plain function pointer, so a row's lambda can capture
// nothing and reaches all it changes through the call.
struct FileOption {
  const char* keyword;
  const char* type;  // the Python type it takes, in the package's stub
  ReadOption read;
};

// The command's render options as keyword arguments, in its order. Output
// and printing are Python's own: warnings are UserWarning (quiet drops
// them) and the figures of --stats and --report come back from render_file.
const FileOption kFileOptions[] = {
    {"kernel", "Path", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.kernel = path(v, "kernel"); }},
    {"camera", "Mapping[str, float]", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.camera = camera(v); }},
    {"camera_from", "Path",
     [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.cameraFrom = path(v, "camera_from"); }},
    {"deep", "Path", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.deep = path(v, "deep"); }},
    {"mattes", "Path", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.mattes = path(v, "mattes"); }},
    {"settings", "Path | Sequence[Path]", [](FileRenderCall& c, const py::handle& v) { c.settingsFiles = paths(v, "settings"); }},
    {"frames", "str | int", [](FileRenderCall& c, const py::handle& v) { c.frames = frames(v); }},
    {"skip_missing", "bool | Literal['warn', 'fail']",
     [](FileRenderCall& c, const py::handle& v) { c.skipMissing = skipMissing(v); }},
    {"frames_in_flight", "int",
     [](FileRenderCall& c, const py::handle& v) {
       // 0 stands for "as memory permits" in the call, yet it is out of range here: a caller gets
       // that behaviour by leaving the option out.
       c.framesInFlight = static_cast<unsigned>(wholeNumber(v, "frames_in_flight", 1, 64));
     }},
    {"channels", "Sequence[str]", [](FileRenderCall& c, const py::handle& v) { c.settings.channels = names(v, "channels"); }},
    {"threads", "int", [](FileRenderCall& c, const py::handle& v) { c.settings.threads = threads(v); }},
    {"memory_limit", "str | int", [](FileRenderCall& c, const py::handle& v) { c.settings.memoryLimit = memoryLimit(v); }},
    {"compression", "str",
     [](FileRenderCall& c, const py::handle& v) { c.settings.compression = choice(v, "compression", exrCompressions()); }},
    {"compression_level", "float",
     [](FileRenderCall& c, const py::handle& v) { c.settings.compressionLevel = number(v, "compression_level"); }},
    {"tiles", "int",
     [](FileRenderCall& c, const py::handle& v) {
       c.settings.tileSize = static_cast<int>(wholeNumber(v, "tiles", 1, kLargestTile));
     }},
    {"quiet", "bool", [](FileRenderCall& c, const py::handle& v) { c.quiet = flag(v, "quiet"); }},
    {"view", "str", [](FileRenderCall& c, const py::handle& v) { c.settings.view = text(v, "view"); }},
    {"depth", "Path", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.depth = path(v, "depth"); }},
    {"depth_channel", "str", [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.depthChannel = text(v, "depth_channel"); }},
    {"depth_scale", "float",
     [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.depthMapping.scale = finiteNumber(v, "depth_scale"); }},
    {"depth_offset", "float",
     [](FileRenderCall& c, const py::handle& v) {
       c.settings.inputs.depthMapping.offset = finiteNumber(v, "depth_offset");
     }},
    {"depth_none", "float",
     [](FileRenderCall& c, const py::handle& v) { c.settings.inputs.depthMapping.none = finiteNumber(v, "depth_none"); }},
    {"proxy", "float", [](FileRenderCall& c, const py::handle& v) { c.settings.proxyScale = proxyScale(v); }},
    {"datatype", "Literal['half', 'float']",
     [](FileRenderCall& c, const py::handle& v) {
       // choice has already refused other words, so whatever is not 'half' here is 'float'.
       c.settings.datatype = choice(v, "datatype", {"half", "float"}) == "half" ? SampleType::Half : SampleType::Float;
     }},
    {"preview", "Path", [](FileRenderCall& c, const py::handle& v) { c.settings.preview = path(v, "preview"); }},
    {"display", "str",
     [](FileRenderCall& c, const py::handle& v) { c.settings.colour.preview.display = text(v, "display"); }},
    {"view_transform", "str",
     [](FileRenderCall& c, const py::handle& v) { c.settings.colour.preview.view = text(v, "view_transform"); }},
    {"preview_colorspace", "str",
     [](FileRenderCall& c, const py::handle& v) {
       c.settings.colour.preview.colourSpace = text(v, "preview_colorspace");
     }},
    {"input_colorspace", "str",
     [](FileRenderCall& c, const py::handle& v) { c.settings.colour.input = text(v, "input_colorspace"); }},
    {"output_colorspace", "str",
     [](FileRenderCall& c, const py::handle& v) { c.settings.colour.output = text(v, "output_colorspace"); }},
    {"focus_at", "tuple[int, int]", [](FileRenderCall& c, const py::handle& v) { focusAt(c, v, "focus_at", false); }},
    {"focus_at_image", "tuple[int, int]", [](FileRenderCall& c, const py::handle& v) { focusAt(c, v, "focus_at_image", true); }},
    {"settings_from", "Path", [](FileRenderCall& c, const py::handle& v) { c.settingsFrom = path(v, "settings_from"); }},
};

}  // namespace

// Designated initialisers must follow the order in which OptionNames declares its members, so a
// new name goes in at its member's place. skip_missing carries its value so that a message can
// quote it as the argument to pass.
OptionNames pythonOptionNames() {
  return {.input = "input",
          .kernel = "kernel",
          .camera = "camera",
          .cameraFrom = "camera_from",
          .depth = "depth",
          .channels = "channels",
          .proxy = "proxy",
          .focusAt = "focus_at",
          .focusAtImage = "focus_at_image",
          .frames = "frames",
          .skipMissing = "skip_missing=True",
          .preview = "preview",
          .inputColourSpace = "input_colorspace",
          .outputColourSpace = "output_colorspace",
          .previewColourSpace = "preview_colorspace",
          .display = "display",
          .viewTransform = "view_transform",
          .knob = ""};
}

void readFileOptions(const py::kwargs& arguments, FileRenderCall& call) {
  // Defaults go in before the loop so that a given option replaces them: threads=4 overrides the
  // CPU count, which would win if it were set afterwards.
  call.settings.threads = defaultThreads().cpus;
  call.settings.optionNames = pythonOptionNames();
  // The table's order decides, not the caller's, so with two bad values the error raised is the
  // one whose row comes first. Keywords without a row are passed over here, as they are knobs.
  for (const FileOption& option : kFileOptions)
    if (hasOption(arguments, option.keyword)) option.read(call, arguments[option.keyword]);
  const RenderSettings& s = call.settings;
  // Whether a level fits depends on the compression, so the check waits until the whole table is
  // read. A level given alone is judged against the compression the settings start with.
  if (s.compressionLevel) {
    const std::string problem = exrCompressionLevelProblem(s.compression, *s.compressionLevel);
    if (!problem.empty()) throw BadValue("compression_level: " + problem);
  }
  // Checked after the loop because it takes two options; a depth file without a channel name
  // passes.
  if (!call.settings.inputs.depthChannel.empty() && call.settings.inputs.depth.empty())
    throw BadValue("depth_channel='" + call.settings.inputs.depthChannel + "' without depth: give the depth file");
}

// Keeps the order of the options and does not look for duplicates.
std::vector<std::string> keywordsOf(const std::vector<KeywordOption>& options) {
  std::vector<std::string> keywords;
  for (const KeywordOption& option : options) keywords.push_back(option.keyword);
  return keywords;
}

// Copies the table row by row, in its order, so the options listed here are exactly those
// readFileOptions reads.
std::vector<KeywordOption> fileKeywordOptions() {
  std::vector<KeywordOption> options;
  for (const FileOption& option : kFileOptions) options.push_back({option.keyword, option.type});
  return options;
}

}  // namespace sorvel::python
