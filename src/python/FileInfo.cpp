/*
 * Collects a file's statistics in plain C++ with the GIL released, then builds nested Python dicts
 * from them with the GIL held again. The helpers each convert one piece of the FileStatistics
 * struct. Statistics that were not gathered become None, so the result has the same keys for a
 * flat file as for a deep one.
 */
#include "python/FileInfo.h"

#include <pybind11/stl.h>

#include "io/FileStatistics.h"
#include "python/RenderErrors.h"

namespace py = pybind11;

namespace sorvel::python {

namespace {

py::tuple boxOf(const DD::Image::Box& box) { return py::make_tuple(box.x(), box.y(), box.r(), box.t()); }

py::list channelsOf(const std::vector<ChannelSummary>& channels) {
  py::list list;
  for (const ChannelSummary& c : channels) list.append(py::dict(py::arg("name") = c.name, py::arg("type") = c.type));
  return list;
}

py::list partsOf(const std::vector<PartSummary>& parts) {
  py::list list;
  for (const PartSummary& p : parts)
    list.append(py::dict(py::arg("name") = p.name, py::arg("view") = p.view, py::arg("deep") = p.deep,
                         py::arg("box") = boxOf(p.box), py::arg("channels") = channelsOf(p.channels)));
  return list;
}

py::object depthOf(const std::optional<DepthStatistics>& depth) {
  if (!depth) return py::none();
  py::dict percentiles;
  // The keys are Python ints, so a caller asks for percentiles[50] and not for a string.
  for (const Percentile& p : depth->percentiles) percentiles[py::int_(p.percent)] = p.value;
  // Without a finite value there is no smallest or largest one, so min and max become None rather
  // than whatever number the struct holds.
  const bool anyFinite = depth->finite > 0;
  return py::dict(py::arg("channel") = depth->channel, py::arg("values") = depth->values,
                  py::arg("finite") = depth->finite, py::arg("infinite") = depth->infinite,
                  py::arg("nan") = depth->nan,
                  py::arg("min") = anyFinite ? py::object(py::float_(depth->min)) : py::none(),
                  py::arg("max") = anyFinite ? py::object(py::float_(depth->max)) : py::none(),
                  py::arg("percentiles") = percentiles, py::arg("style") = depth->style,
                  py::arg("why") = depth->why);
}

py::object deepSamplesOf(const std::optional<DeepStatistics>& deep) {
  if (!deep) return py::none();
  return py::dict(py::arg("pixels") = deep->pixels, py::arg("empty_pixels") = deep->emptyPixels,
                  py::arg("samples") = deep->samples, py::arg("max_per_pixel") = deep->maxSamplesPerPixel,
                  py::arg("mean_per_pixel") = deep->meanSamplesPerPixel, py::arg("volumetric") = deep->volumetric,
                  py::arg("unsorted_pixels") = deep->unsortedPixels, py::arg("z_min") = deep->zMin,
                  py::arg("z_max") = deep->zMax);
}

}  // namespace

py::dict fileInfo(const std::string& path, const std::string& view, const std::string& depthChannel) {
  // Declared outside the unlocked block because the results are needed after it; none of the three
  // is a Python object, so they may be filled without the GIL.
  FileStatistics st;
  std::string problem;
  StatisticsOutcome outcome;
  {
    // Lets other Python threads run while the file is read. The block must end before the throws
    // and the dict below: creating Python objects needs the GIL, which this guard's destructor
    // takes back.
    py::gil_scoped_release unlocked;
    outcome = fileStatistics(path, view, depthChannel, st, problem);
  }
  // The outcome decides the exception type, and st is read only once both failures are ruled out.
  if (outcome == StatisticsOutcome::Unreadable) throw FileProblem(problem);
  if (outcome == StatisticsOutcome::NotInFile) throw BadValue(problem);
  return py::dict(py::arg("path") = st.path, py::arg("deep") = st.deep,
                  py::arg("format") = py::make_tuple(st.format.width(), st.format.height()),
                  py::arg("box") = boxOf(st.box), py::arg("origin") = py::make_tuple(st.origin.x, st.origin.y),
                  py::arg("views") = st.views, py::arg("view") = st.view, py::arg("parts") = partsOf(st.parts),
                  py::arg("channels") = channelsOf(st.channels), py::arg("depth") = depthOf(st.depth),
                  py::arg("deep_samples") = deepSamplesOf(st.deepSamples));
}

}  // namespace sorvel::python
