/*
 * Carries out one render_file call, from knobs and frame choice to the figures of each finished
 * frame. renderFile checks the keyword knobs, gathers those from files, chooses the frames and
 * passes them to FileRenderRun, whose make and finish serve the frame pipeline. One
 * FileRenderResult runs through it all: framesOf puts in the warnings about skipped frames, and
 * finish adds to them. Problems travel as text with a kind, which picks the exception.
 */
#include "python/FileRender.h"

#include "python/RenderErrors.h"
#include "python/Warnings.h"
#include "render/FrameRender.h"
#include "render/FrameSequence.h"
#include "render/NodeInstance.h"
#include "render/SettingsFile.h"

namespace sorvel::python {

namespace {

std::unique_ptr<NodeInstance> makeNode() {
  std::string problem;
  auto node = NodeInstance::make(problem);
  if (!node) throw NodeProblem(problem);
  return node;
}

[[noreturn]] void raise(RenderFailure failure, const std::string& problem) {
  // Kinds other than file and arguments count as the node's problem, so a new kind of failure
  // raises NodeProblem until it gets a case.
  switch (failure) {
    case RenderFailure::file: throw FileProblem(problem);
    case RenderFailure::arguments: throw BadValue(problem);
    default: throw NodeProblem(problem);
  }
}

void raiseOnProblem(const SettingsFileResult& result, const std::string& argument) {
  if (result.problem.empty()) return;
  const std::string problem = argument.empty() ? result.problem : argument + ": " + result.problem;
  if (result.unreadable) throw FileProblem(problem);
  throw BadValue(problem);
}

// What the recorded settings set comes first; settings files and the
// keyword knobs override it.
std::vector<KnobAssignment> fileKnobs(const FileRenderCall& call) {
  std::vector<KnobAssignment> knobs;
  if (!call.settingsFrom.empty()) {
    const SettingsFileResult recorded = readRecordedSettings(call.settingsFrom);
    raiseOnProblem(recorded, "settings_from");
    // Recorded assignments go in first and those of the files are appended. A knob set by both
    // stays in the list twice, so the order must be kept for the later one to override.
    knobs = recorded.assignments;
  }
  const SettingsFileResult files = readSettingsFiles(call.settingsFiles);
  raiseOnProblem(files, "");
  knobs.insert(knobs.end(), files.assignments.begin(), files.assignments.end());
  return knobs;
}

std::vector<Frame> framesOf(const FileRenderCall& call, FileRenderResult& result) {
  FrameSelection selection = selectFrames(call.settings, call.frames, !call.skipMissing.empty());
  if (!selection.problem.empty()) raise(selection.failure, selection.problem);
  result.warnings = std::move(selection.skipped);
  // With 'fail' the remaining frames are still rendered: the problem is stored in the result, not
  // thrown here.
  if (call.skipMissing == "fail" && !selection.skippedFrames.empty())
    result.skippedProblem = skippedFramesProblem(selection.skippedFrames, "'" + call.frames + "'",
                                                 call.settings.optionNames) +
                            " (skip_missing='fail')";
  // The move is spelled out because a member of a local object is not moved from implicitly on
  // return.
  return std::move(selection.frames);
}

FrameFigures figuresOf(const Frame& frame, const FrameRender& render) {
  // The render must have a job; finish checks that before it calls this.
  const RenderJob& job = *render.job();
  return FrameFigures{frame,
                      render.settings().output,
                      render.seconds(),
                      job.largestBlur(),
                      job.times(),
                      job.memoryEstimate().total,
                      job.focusPick() ? job.focusPick()->report : std::string()};
}

// Frames are finished in order; the first that fails ends the run.
class FileRenderRun {
 public:
  FileRenderRun(const RenderSettings& settings, std::vector<Frame> frames, FileRenderResult& result)
      : settings_(settings), frames_(std::move(frames)), result_(result) {}

  void run(unsigned framesInFlight) {
    runFramePipeline<FrameRender>(
        frames_.size(), framesInFlight, [this](std::size_t i) { return make(i); },
        [this](FrameRender& render, bool ok) { finish(render, ok); });
    // Raised only after the pipeline has returned, not from inside its callback.
    if (failure_ != RenderFailure::none) raise(failure_, problem_);
  }

 private:
  std::unique_ptr<FrameRender> make(std::size_t index) const {
    const Frame& frame = frames_[index];
    // Each render gets its own copy of the settings, adapted only when there is a frame number.
    // Without one they are used as given.
    RenderSettings settings = frame ? settingsForFrame(settings_, *frame) : settings_;
    // finish looks its frame up again by this index.
    settings.place.index = static_cast<int>(index);
    return std::make_unique<FrameRender>(std::move(settings));
  }

  void finish(const FrameRender& render, bool ok) {
    const Frame& frame = frames_[static_cast<std::size_t>(render.settings().place.index)];
    if (render.job()) addOnce(result_.warnings, render.job()->warnings());
    // A render without a job counts as failed even when ok is true, since the figures are read
    // from the job.
    if (!ok || !render.job()) {
      failure_ = render.failure();
      problem_ = (frame ? frameLabel(frame) + ": " : std::string()) + render.problem();
      return;
    }
    result_.frames.push_back(figuresOf(frame, render));
  }

  // A reference, like result_: both objects belong to renderFile and must outlive the run.
  const RenderSettings& settings_;
  const std::vector<Frame> frames_;
  FileRenderResult& result_;
  RenderFailure failure_ = RenderFailure::none;
  std::string problem_;
};

}  // namespace

FileRenderResult renderFile(FileRenderCall call, const std::vector<KnobText>& knobs) {
  // Tries the keyword knobs on a temporary node, which is gone after this statement, so a bad knob
  // raises before any settings file is read or frame chosen.
  applyKnobs(makeNode()->op(), knobs);
  RenderSettings& settings = call.settings;
  // `settings` refers into `call`, so the knobs stored here and below are already in place when
  // framesOf passes call.settings on.
  settings.fileKnobs = fileKnobs(call);
  for (const auto& [name, value] : knobs) settings.knobSettings.push_back(name + "=" + value);
  FileRenderResult result;
  std::vector<Frame> frames = framesOf(call, result);
  FileRenderRun(settings, std::move(frames), result).run(call.framesInFlight);
  return result;
}

}  // namespace sorvel::python
