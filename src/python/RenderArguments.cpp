/*
 * Checks the Python values of a call's options and converts them to the C++ types a render takes.
 * The basic readers each take a value and the argument's name, which goes into the error text; a
 * wrong type throws BadType and a value that does not fit throws BadValue. The ...Option functions
 * look a keyword up first and fall back to a default when it is absent or None. All of this
 * handles Python objects, so it must run with the interpreter lock held.
 */
#include "python/RenderArguments.h"

#include <algorithm>

#include <pybind11/stl.h>

#include "io/DeepFileReader.h"
#include "io/FileChannels.h"
#include "python/ArrayImages.h"
#include "python/DeepImageBuf.h"
#include "python/KnobValues.h"
#include "python/RenderErrors.h"
#include "render/ProcessCpus.h"

namespace py = pybind11;

namespace sorvel::python {

namespace {

std::string reprText(const py::handle& value) { return py::repr(value); }

bool isNumber(const py::handle& value) {
  // A bool is an int to Python, so it is ruled out first; otherwise True would pass as 1.0.
  return !py::isinstance<py::bool_>(value) &&
         (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value) ||
          py::isinstance(value, py::module_::import("numpy").attr("number")));
}

}  // namespace

bool hasOption(const py::kwargs& options, const char* name) {
  // None counts as not given, so a caller can pass an option on without testing it first.
  return options.contains(name) && !options[name].is_none();
}

std::string path(const py::handle& value, const std::string& argument) {
  const py::object os = py::module_::import("os");
  try {
    // os.fspath raises for what is neither a string nor a path object, such as a number, and that
    // error becomes a BadType naming the argument.
    return py::str(os.attr("fspath")(value));
  } catch (const py::error_already_set&) {
    throw BadType(argument + ": expected a file name, got " + reprText(value));
  }
}

std::vector<std::string> paths(const py::handle& value, const std::string& argument) {
  // A single name becomes a list of one, so callers handle one shape only.
  if (!py::isinstance<py::list>(value) && !py::isinstance<py::tuple>(value)) return {path(value, argument)};
  std::vector<std::string> all;
  for (const py::handle item : value) all.push_back(path(item, argument));
  return all;
}

std::vector<std::string> names(const py::handle& value, const std::string& argument) {
  // A str passes Python's sequence test too, so it has to be refused by itself: 'RGBA' is no list
  // of names.
  if (py::isinstance<py::str>(value) || !py::isinstance<py::sequence>(value))
    throw BadType(argument + ": expected a list of names such as ['R', 'G', 'B', 'A'], got " + reprText(value));
  try {
    // The cast fails when an item is no string, as in ['R', 1], and is reported in the same words
    // as a wrong container.
    return value.cast<std::vector<std::string>>();
  } catch (const py::cast_error&) {
    throw BadType(argument + ": expected a list of names such as ['R', 'G', 'B', 'A'], got " + reprText(value));
  }
}

long long wholeNumber(const py::handle& value, const std::string& argument, long long least, long long most) {
  // numpy's integers too, which are no Python int
  if (py::isinstance<py::bool_>(value) || !PyIndex_Check(value.ptr()))
    throw BadType(argument + ": expected a whole number, got " + reprText(value));
  // PyNumber_Index returns a new reference, which the steal takes over. Null means that __index__
  // itself raised, and that Python error is passed on.
  const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!whole) throw py::error_already_set();
  // The range is tested on a double because a Python int has no upper limit: 10**30 does not fit a
  // long long, but as a double it compares as too large and gets the message with the allowed
  // range.
  const double n = whole.cast<double>();
  if (n < least || n > most)
    throw BadValue(argument + "=" + std::string(py::repr(whole)) + ": use " + std::to_string(least) + " to " +
                   std::to_string(most));
  return whole.cast<long long>();
}

double number(const py::handle& value, const std::string& argument) {
  if (!isNumber(value)) throw BadType(argument + ": expected a number, got " + reprText(value));
  return value.cast<double>();
}

std::string text(const py::handle& value, const std::string& argument) {
  if (!py::isinstance<py::str>(value)) throw BadType(argument + ": expected a str, got " + reprText(value));
  return value.cast<std::string>();
}

std::string choice(const py::handle& value, const std::string& argument, const std::vector<std::string>& choices) {
  const std::string given = text(value, argument);
  // The comparison is exact, so upper and lower case matter.
  if (std::find(choices.begin(), choices.end(), given) == choices.end())
    throw BadValue(argument + "='" + given + "': use one of " + joinNames(choices));
  return given;
}

unsigned threads(const py::handle& value) {
  // The range check comes before the cast to unsigned: -1 is refused here, where the cast alone
  // would make it a huge count.
  return threadsFor(static_cast<unsigned>(wholeNumber(value, "threads", 0, 4096)));
}

CameraValues camera(const py::handle& value) {
  if (!py::isinstance<py::dict>(value))
    throw BadType("camera: expected dict(focal=..., haperture=..., vaperture=..., focus=..., fstop=...)");
  std::vector<std::string> parts;
  for (const auto& [key, item] : py::reinterpret_borrow<py::dict>(value)) {
    const std::string name = py::str(key);
    // Each entry becomes the text the camera parser reads: {"focal": 50} gives "focal=50". The
    // "camera " prefix makes knobText's errors say which entry is wrong.
    parts.push_back(name + "=" + knobText("camera " + name, item));
  }
  std::string problem;
  std::optional<CameraValues> values = parseCameraValues(parts, problem);
  if (!values) throw BadValue("camera: " + problem);
  return *values;
}

std::string frames(const py::handle& value) {
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  // The frame number 12 becomes the list text "12". Only the type is checked here; the text is
  // handed on as it is.
  if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) return py::str(value);
  throw BadType("frames: expected a frame list such as '1-10' or a frame number, got " + reprText(value));
}

unsigned threadsOption(const py::kwargs& options) {
  return hasOption(options, "threads") ? threads(options["threads"]) : defaultThreads().cpus;
}

std::optional<CameraValues> cameraOption(const py::kwargs& options) {
  if (!hasOption(options, "camera")) return std::nullopt;
  return camera(options["camera"]);
}

std::vector<std::string> namesOption(const py::kwargs& options, const char* name) {
  return hasOption(options, name) ? names(options[name], name) : std::vector<std::string>();
}

std::unique_ptr<DD::Image::DeepOp> deepOption(const py::kwargs& options) {
  if (!hasOption(options, "deep")) return nullptr;
  const py::handle deep = options["deep"];
  // An ImageBuf is looked for first, since whatever else is given is taken as a file name.
  if (isImageBuf(deep)) return deepOpOf(deep, "deep");
  auto reader = std::make_unique<DeepFileReader>(path(deep, "deep"));
  // The reader keeps its failure as text and does not throw, so it has to be asked before it is
  // handed on.
  if (!reader->problem().empty()) throw FileProblem(reader->problem());
  return reader;
}

}  // namespace sorvel::python
