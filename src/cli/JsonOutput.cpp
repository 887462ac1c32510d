/*
 * Builds the JSON documents of the info, knobs and render commands. Small helpers turn one
 * structure each into a JSON value, and the public functions assemble these under a schema name;
 * the ordered type keeps the keys in the order written here. RenderReport instead lives as long as
 * the command: it gathers frame entries in one document, and write() adds the final status and
 * error to a copy before saving it. Values that do not exist become null, and lists without
 * entries become empty arrays, so a reader finds the same keys either way.
 */
#include "cli/JsonOutput.h"

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "host/Knob.h"
#include "io/AtomicImageFile.h"
#include "render/ChangedKnobs.h"
#include "render/KnobKind.h"

namespace sorvel {

using namespace DD::Image;
using json = nlohmann::ordered_json;

namespace {

// Two corners, not a corner and a size; "format" in the file document is width and height.
json boxJson(const Box& box) { return json::array({box.x(), box.y(), box.r(), box.t()}); }

json channelsJson(const std::vector<ChannelSummary>& channels) {
  // Made an array at once, so a file without channels gives [] and not null.
  json list = json::array();
  for (const ChannelSummary& c : channels) list.push_back({{"name", c.name}, {"type", c.type}});
  return list;
}

json partsJson(const std::vector<PartSummary>& parts) {
  json list = json::array();
  for (const PartSummary& p : parts)
    list.push_back({{"name", p.name}, {"view", p.view}, {"deep", p.deep}, {"box", boxJson(p.box)},
                    {"channels", channelsJson(p.channels)}});
  return list;
}

json depthJson(const std::optional<DepthStatistics>& depth) {
  if (!depth) return nullptr;
  json percentiles = json::object();
  // JSON keys are text, so percentile 50 is stored under "50".
  for (const Percentile& p : depth->percentiles) percentiles[std::to_string(p.percent)] = p.value;
  // Without finite values the limits are null, which cannot be mistaken for a real depth of 0.
  const bool anyFinite = depth->finite > 0;
  return {{"channel", depth->channel},
          {"values", depth->values},
          {"finite", depth->finite},
          {"infinite", depth->infinite},
          {"nan", depth->nan},
          {"min", anyFinite ? json(depth->min) : json(nullptr)},
          {"max", anyFinite ? json(depth->max) : json(nullptr)},
          {"percentiles", percentiles},
          {"style", depth->style},
          {"why", depth->why}};
}

json deepSamplesJson(const std::optional<DeepStatistics>& deep) {
  // Null tells a file without deep statistics from a deep one whose counts are 0.
  if (!deep) return nullptr;
  return {{"pixels", deep->pixels},
          {"empty_pixels", deep->emptyPixels},
          {"samples", deep->samples},
          {"max_per_pixel", deep->maxSamplesPerPixel},
          {"mean_per_pixel", deep->meanSamplesPerPixel},
          {"volumetric", deep->volumetric},
          {"unsorted_pixels", deep->unsortedPixels},
          {"z_min", deep->zMin},
          {"z_max", deep->zMax}};
}

// A knob's value as the panel holds it: a number, a list of numbers, or
// text (enumeration items and channels by name).
json knobValueJson(const Knob& k) {
  switch (k.type()) {
    case BOOL_KNOB: return k.get_value() != 0.0;
    // The knob hands out a floating-point number; the cast makes 3.0 print as 3.
    case INT_KNOB: return static_cast<int>(k.get_value());
    case FLOAT_KNOB:
    case COLOR_KNOB: {
      // A single value is a bare number and several are a list, so a reader must accept both for
      // these kinds.
      if (k.valueCount() == 1) return k.get_value();
      json values = json::array();
      for (int i = 0; i < k.valueCount(); ++i) values.push_back(k.get_value(i));
      return values;
    }
    default: return k.to_script();
  }
}

// The default is read from the knob's present value, so it holds only for an op whose knobs have
// not been set. The tab is passed in because it comes from the knob's place in the list.
json knobJson(const Knob& k, const std::string& tab) {
  return {{"name", k.name()},
          {"label", k.label()},
          {"tab", tab},
          {"kind", knobKind(k)},
          {"items", k.items()},
          {"default", knobValueJson(k)},
          {"range", k.hasRange() ? json::array({k.minimum(), k.maximum()}) : json(nullptr)},
          {"range_forced", k.hasRange() && (k.flags() & FORCE_RANGE) != 0},
          {"tooltip", k.tooltip()}};
}

json inputsJson(const RenderInputs& in) {
  // Only the inputs in use get a key; with none the result is {}.
  json files = json::object();
  for (const auto& [name, path] : {std::pair{"input", &in.image}, {"kernel", &in.kernel}, {"deep", &in.deep},
                                   {"mattes", &in.mattes}, {"depth", &in.depth}})
    if (!path->empty()) files[name] = *path;
  return files;
}

std::uint64_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives the peak in kilobytes: 2048 becomes 2097152 bytes. The widening comes before the
  // multiplication. It is the peak of the whole process, so in a sequence a frame can show the
  // peak of an earlier one.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

json memoryJson(const RenderJob& job) {
  // The estimate belongs to this job, while the peak below belongs to the process; the memory in
  // use before the job helps to compare them.
  const FrameMemory estimate = job.memoryEstimate();
  json parts = json::array();
  for (const MemoryPart& p : estimate.parts) parts.push_back({{"what", p.what}, {"bytes", p.bytes}});
  return {{"estimate_bytes", estimate.total},
          {"estimate_parts", parts},
          {"in_use_before_bytes", job.memoryInUseBefore()},
          {"peak_resident_bytes", peakResidentBytes()}};
}

}  // namespace

json fileInfoJson(const FileStatistics& st) {
  return {{"schema", "sorvel-info/1"},
          {"path", st.path},
          {"deep", st.deep},
          {"format", json::array({st.format.width(), st.format.height()})},
          {"box", boxJson(st.box)},
          {"origin", json::array({st.origin.x, st.origin.y})},
          {"views", st.views},
          {"view", st.view},
          {"parts", partsJson(st.parts)},
          {"channels", channelsJson(st.channels)},
          {"depth", depthJson(st.depth)},
          {"deep_samples", deepSamplesJson(st.deepSamples)}};
}

json knobPanelJson(Op& op) {
  json knobs = json::array();
  // Carries the last tab's label on to the knobs after it, so the list must be walked in panel
  // order. Knobs ahead of the first tab get an empty name.
  std::string tab;
  for (const Knob& k : op.knobList()) {
    if (k.type() == TAB_KNOB) tab = k.label();
    // Knobs that store no value are left out, as they have no default to report.
    if (k.storage() != NoStore) knobs.push_back(knobJson(k, tab));
  }
  return {{"schema", "sorvel-knobs/1"}, {"node", op.Class()}, {"knobs", knobs}};
}

// The keys exist from the start, so a command that ends early still writes a complete document.
// The thread count stays null until threads() is called.
RenderReport::RenderReport()
    : report_(std::make_unique<json>(json{{"schema", "sorvel-render-report/1"},
                                          {"sorvel", programVersion()},
                                          {"threads", nullptr},
                                          {"frames", json::array()},
                                          {"skipped", json::array()}})) {}

// Defined here because the header only forward-declares the JSON type, and deleting it needs the
// full definition.
RenderReport::~RenderReport() = default;

void RenderReport::threads(const CpuCount& threads) {
  (*report_)["threads"] = {{"count", threads.cpus}, {"source", threads.source}};
}

// Appends the part common to written and failed frames and returns a reference to it for the
// caller to extend. The reference may dangle once another frame is added, so it must be used at
// once. A render without a frame number gets null, and a null job gives an empty list of warnings.
json& RenderReport::frameEntry(const Frame& frame, const RenderSettings& settings, const RenderJob* job,
                               const char* status) {
  json entry = {{"frame", frame ? json(*frame) : json(nullptr)},
                {"status", status},
                {"inputs", inputsJson(settings.inputs)},
                {"output", settings.output},
                {"warnings", job ? json(job->warnings()) : json::array()}};
  return (*report_)["frames"].emplace_back(std::move(entry));
}

void RenderReport::written(const Frame& frame, const RenderSettings& settings, const RenderJob& job, double seconds) {
  json& entry = frameEntry(frame, settings, &job, "written");
  const RenderTimes& t = job.times();
  // The stage times come from the job; "frame" is the duration the caller measured.
  entry["seconds"] = {{"read", t.read}, {"open", t.open}, {"rows", t.rows}, {"write", t.write}, {"frame", seconds}};
  entry["largest_blur"] = job.largestBlur();
  entry["memory"] = memoryJson(job);
}

void RenderReport::failed(const Frame& frame, const RenderSettings& settings, const RenderJob* job,
                          const std::string& problem) {
  // A failed frame carries its error in place of times, blur and memory, which only written()
  // adds.
  frameEntry(frame, settings, job, "failed")["error"] = problem;
}

void RenderReport::skipped(int frame, const std::string& why) {
  (*report_)["skipped"].push_back({{"frame", frame}, {"reason", why}});
}

bool RenderReport::write(const std::string& path, int status, const std::string& error, std::string& problem) const {
  // Works on a copy, so the gathered record stays free of the final status and error.
  json report = *report_;
  report["status"] = status;
  report["error"] = error.empty() ? json(nullptr) : json(error);
  const std::string text = report.dump(2) + "\n";
  // Unlike a frame it is written after an interruption too, to tell what was done.
  const bool written = writeFileAtomically(
      path, [&](FileSink& file, std::string&) { return file.write(text.data(), text.size()); }, problem,
      OnAbort::write);
  // The prefix tells this failure apart from one in the render itself.
  if (!written) problem = "cannot write the report: " + problem;
  return written;
}

}  // namespace sorvel
