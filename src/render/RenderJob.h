#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Iop.h"
#include "io/PlanarImage.h"
#include "render/FocusPick.h"
#include "render/JobInputs.h"
#include "render/JobKnobs.h"
#include "render/JobMemory.h"
#include "render/MemoryEstimate.h"
#include "render/RenderDriver.h"
#include "render/RenderSettings.h"

class ztSorvel;

namespace sorvel {

// Seconds spent in each stage.
struct RenderTimes {
  double read = 0.0;   // file headers and pixels
  double open = 0.0;   // opening the node, kernels included
  double rows = 0.0;
  double write = 0.0;
};

// One frame from files to file: readers connected to the node's inputs, knobs
// set through the node's panel, the lifecycle run, every row rendered on all
// threads and the result written. Any failure stops the job with a message
// naming the file, knob or value at fault, and nothing is written. The job
// runs the stages in order; each stage's work is a unit of its own: the
// readers (JobInputs), the knobs (JobKnobs), the output channels
// (OutputChannels), the memory checks (JobMemory) and the writing (JobOutput).
class RenderJob {
 public:
  RenderJob(ztSorvel& node, RenderSettings settings);
  ~RenderJob();

  // Reads the headers, connects the inputs, sets the knobs, validates and
  // requests the output.
  bool prepare();
  // Reads the pixels, opens the node, renders and writes the output: read(),
  // compute() and write() in turn, each once the one before succeeded.
  bool render();
  // Reads the inputs' pixels.
  bool read();
  // Opens the node and renders every row into result().
  bool compute();
  // Writes result() (and the preview) when an output is given.
  bool write();
  // The frame's memory estimate in bytes; none when a deep input holds
  // samples only its pixels can count.
  std::optional<std::uint64_t> footprint() const;

  const std::string& problem() const { return failure_.problem; }
  RenderFailure failure() const { return failure_.kind; }
  // Settings the node leaves unused or clamps, the same for every frame.
  std::vector<std::string> settingWarnings() const;
  // The warnings of every operator of the tree, each once.
  std::vector<std::string> treeWarnings() const;
  // Both, each once.
  std::vector<std::string> warnings() const;
  // The largest blur the node found in the frame, in pixels (capped by
  // max_kernelsize), once rendered; 0 for outputs that do not defocus.
  int largestBlur() const { return largestBlur_; }
  const RenderTimes& times() const { return times_; }
  // What the frame will hold in memory at most, once prepared: from the
  // headers and knobs (kernels at the largest size the knobs allow, no deep
  // samples), and once the pixels are read, before the node opens, with the
  // deep samples and the kernel size the depths ask for.
  FrameMemory memoryEstimate() const;
  // What the process held when the estimate was first held against the limit.
  std::uint64_t memoryInUseBefore() const { return memory_.inUseBefore(); }
  // Where the focus was picked, once prepared.
  const std::optional<FocusPick>& focusPick() const { return focusPick_; }
  const PlanarImage& result() const { return result_; }

 private:
  bool fail(RenderFailure failure, std::string problem) { return failure_.set(failure, std::move(problem)); }
  const OptionNames& names() const { return settings_.optionNames; }
  bool outputsAreClear();
  bool coloursAreKnown();
  bool outputColourIsKnown();
  // Picks focus on input 0 at full resolution, reading its pixels.
  bool pickFocus();
  void setProxyScale();
  bool treeIsHealthy();
  int blurFoundAtOpening() const;

  ztSorvel& node_;
  RenderSettings settings_;
  JobInputs inputs_{settings_};
  JobKnobs knobs_;
  JobMemory memory_{node_, inputs_, settings_};
  std::vector<NamedChannel> channels_;
  JobFailure failure_;
  std::vector<std::string> setupWarnings_;
  int largestBlur_ = 0;
  RenderTimes times_;
  std::optional<FocusPick> focusPick_;
  PlanarImage result_;
};

}  // namespace sorvel
