#include "python/RenderArguments.h"

#include <pybind11/stl.h>

#include "io/DeepFileReader.h"
#include "python/DeepImageBuf.h"
#include "python/KnobValues.h"
#include "python/RenderErrors.h"
#include "render/ProcessCpus.h"

namespace py = pybind11;

namespace sorvel::python {

bool hasOption(const py::kwargs& options, const char* name) {
  return options.contains(name) && !options[name].is_none();
}

unsigned threadsOption(const py::kwargs& options) {
  if (!hasOption(options, "threads")) return defaultThreads().cpus;
  const py::handle value = options["threads"];
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
    throw py::type_error("threads: expected a whole number, got " + std::string(py::repr(value)));
  const long long threads = value.cast<long long>();
  if (threads < 0 || threads > 4096)
    throw BadValue("threads=" + std::to_string(threads) + ": use 1 to 4096, or 0 for the CPUs this process may use");
  return threadsFor(static_cast<unsigned>(threads));
}

std::optional<CameraValues> cameraOption(const py::kwargs& options) {
  if (!hasOption(options, "camera")) return std::nullopt;
  const py::handle camera = options["camera"];
  if (!py::isinstance<py::dict>(camera))
    throw py::type_error("camera: expected dict(focal=..., haperture=..., vaperture=..., focus=..., fstop=...)");
  std::vector<std::string> parts;
  for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(camera)) {
    const std::string name = py::str(key);
    parts.push_back(name + "=" + knobText("camera " + name, value));
  }
  std::string problem;
  std::optional<CameraValues> values = parseCameraValues(parts, problem);
  if (!values) throw BadValue("camera: " + problem);
  return values;
}

std::string path(const py::handle& value, const std::string& argument) {
  const py::object os = py::module_::import("os");
  try {
    return py::str(os.attr("fspath")(value));
  } catch (const py::error_already_set&) {
    throw py::type_error(argument + ": expected a file name, got " + std::string(py::repr(value)));
  }
}

std::string pathOption(const py::kwargs& options, const char* name) {
  return hasOption(options, name) ? path(options[name], name) : std::string();
}

std::vector<std::string> pathsOption(const py::kwargs& options, const char* name) {
  if (!hasOption(options, name)) return {};
  const py::handle value = options[name];
  if (!py::isinstance<py::list>(value) && !py::isinstance<py::tuple>(value)) return {path(value, name)};
  std::vector<std::string> paths;
  for (const py::handle item : value) paths.push_back(path(item, name));
  return paths;
}

std::vector<std::string> namesOption(const py::kwargs& options, const char* name) {
  if (!hasOption(options, name)) return {};
  const py::handle value = options[name];
  if (py::isinstance<py::str>(value) || !py::isinstance<py::sequence>(value))
    throw py::type_error(std::string(name) + ": expected a list of names such as ['R', 'G', 'B', 'A']");
  return value.cast<std::vector<std::string>>();
}

std::string framesOption(const py::kwargs& options) {
  if (!hasOption(options, "frames")) return {};
  const py::handle value = options["frames"];
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) return py::str(value);
  throw py::type_error("frames: expected a frame list such as '1-10' or a frame number, got " +
                       std::string(py::repr(value)));
}

std::unique_ptr<DD::Image::DeepOp> deepOption(const py::kwargs& options) {
  if (!hasOption(options, "deep")) return nullptr;
  const py::handle deep = options["deep"];
  if (py::isinstance<OIIO::ImageBuf>(deep)) return deepOpOf(deep.cast<OIIO::ImageBuf&>(), "deep");
  auto reader = std::make_unique<DeepFileReader>(path(deep, "deep"));
  if (!reader->problem().empty()) throw FileProblem(reader->problem());
  return reader;
}

}  // namespace sorvel::python
