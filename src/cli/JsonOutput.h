#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

#include "host/Op.h"
#include "io/FileStatistics.h"
#include "render/FrameSelection.h"
#include "render/ProcessCpus.h"
#include "render/RenderJob.h"

namespace sorvel {

// What `sorvel info --json` prints: the statistics under the names the
// Python module's info() gives them.
nlohmann::ordered_json fileInfoJson(const FileStatistics& statistics);

// What `sorvel knobs --json` prints: the panel, a knob an entry, under the
// names of the Python module's knobs().
nlohmann::ordered_json knobPanelJson(DD::Image::Op& op);

// The record `sorvel render --report FILE.json` writes once the command is
// done: every frame, written, failed or skipped, with its files, stage
// times, largest blur, warnings and memory.
class RenderReport {
 public:
  RenderReport();
  ~RenderReport();

  void threads(const CpuCount& threads);
  void written(const Frame& frame, const RenderSettings& settings, const RenderJob& job, double seconds);
  // `job` may be null: the node could not be made.
  void failed(const Frame& frame, const RenderSettings& settings, const RenderJob* job, const std::string& problem);
  void skipped(int frame, const std::string& why);

  // The report with the command's exit status and error (empty: none),
  // written whole to `path` or not at all.
  bool write(const std::string& path, int status, const std::string& error, std::string& problem) const;

 private:
  nlohmann::ordered_json& frameEntry(const Frame& frame, const RenderSettings& settings, const RenderJob* job,
                             const char* status);

  std::unique_ptr<nlohmann::ordered_json> report_;
};

}  // namespace sorvel
