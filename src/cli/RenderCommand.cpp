/*
 * Runs the `render` command from parsed options to exit status. The options are first turned into
 * settings, with the report's path checked before the rest; then the frames are chosen, and a
 * pipeline renders them while finish() prints and records each result in order. A step that fails
 * returns its status and stops the steps after it. The JSON report is written last, after a
 * failure too, unless its own path was refused.
 */
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

#include "cli/Commands.h"
#include "cli/Interruption.h"
#include "cli/JsonOutput.h"
#include "io/OutputFolders.h"
#include "render/FrameList.h"
#include "render/FrameSelection.h"
#include "render/FrameRender.h"
#include "render/FrameSequence.h"
#include "render/OutputFiles.h"
#include "cli/RenderFileOptions.h"
#include "render/ProcessCpus.h"
#include "render/ProgressBar.h"
#include "render/SettingsFile.h"

namespace sorvel {

namespace {

using Clock = std::chrono::steady_clock;

void printTimes(const RenderTimes& t) {
  std::printf("read %.3f s, open %.3f s, rows %.3f s, write %.3f s\n", t.read, t.open, t.rows, t.write);
}

// The frame's estimate beside what the process held before it, and the
// process's peak so far.
void printMemory(const RenderJob& job) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const FrameMemory estimate = job.memoryEstimate();
  const std::string parts = estimate.parts.empty() ? "" : " (" + memoryPartsText(estimate) + ")";
  // Linux gives ru_maxrss in KiB, hence the 1024: 2097152 stands for 2147483648 bytes. The cast
  // comes first so that the product is taken in 64 bits.
  std::printf("memory: estimated %s%s beside %s in use before, peak resident %s\n", formatBytes(estimate.total).c_str(),
              parts.c_str(), formatBytes(job.memoryInUseBefore()).c_str(),
              formatBytes(static_cast<std::uint64_t>(usage.ru_maxrss) * 1024).c_str());
}

int exitStatusOf(RenderFailure failure) {
  switch (failure) {
    case RenderFailure::arguments: return kExitBadArguments;
    case RenderFailure::file: return kExitFileError;
    case RenderFailure::interrupted: return interruptedExitStatus();
    // A frame too big for the memory is refused as the node's errors are.
    case RenderFailure::memory: return kExitNodeError;
    default: return kExitNodeError;
  }
}

// Renders the frames of one command, reporting as it goes.
class RenderCommand {
 public:
  explicit RenderCommand(RenderCommandOptions options) : options_(std::move(options)) {}

  // The report is written whatever renderFrames() returned. If writing it fails, a status that
  // already tells of a failed render is kept; only a successful run turns into a file error.
  int run() {
    int status = renderFrames();
    if (!options_.report.empty()) {
      std::string problem;
      // The error text is copied here, before a failing write reports a problem of its own and
      // replaces it.
      if (!report_.write(options_.report, status, status ? lastReportedError() : std::string(), problem))
        status = reportError(problem, status ? status : kExitFileError);
    }
    return status;
  }

 private:
  // The order matters: the file options and settings must be in options_ before chooseFrames()
  // passes them on, and frames_ must be filled before its size goes into place_, which
  // frameRender() copies for each frame.
  int renderFrames() {
    if (const int status = checkReport()) return status;
    if (const int status = applyRenderFileOptions(options_)) return status;
    chooseThreads();
    applyMemoryLimit();
    if (const int status = readCameraAndSettings()) return status;
    if (const int status = chooseFrames()) return status;
    place_.count = static_cast<int>(frames_.size());
    place_.sequenceStart = Clock::now();
    runFramePipeline<FrameRender>(
        frames_.size(), options_.framesInFlight, [this](std::size_t i) { return frameRender(i); },
        [this](FrameRender& frame, bool ok) { finish(frame, ok); });
    // Skipped frames fail the command only when nothing else has, so the status and message of a
    // render error are kept.
    if (status_ == kExitDone && options_.skipMissing == "fail" && !skipped_.empty())
      status_ = reportError(skippedFramesProblem(), kExitFileError);
    return status_;
  }

  // Before anything else can fail, as the report is written whatever stops
  // the run: one that would replace a file of the frames is refused and never
  // written; its folder is made ready as the outputs' are.
  int checkReport() {
    if (options_.report.empty()) return kExitDone;
    const std::string clash = sharedFileClash("report", options_.report, listedFrames());
    std::string problem = clash.empty() ? outputFolderProblem(options_.report) : clash;
    if (problem.empty()) problem = makeOutputFolder(options_.report);
    if (problem.empty()) return kExitDone;
    // An emptied path is how run() knows not to write the report, so a refused one never replaces
    // an image.
    options_.report.clear();
    return reportError("--report: " + problem, clash.empty() ? kExitFileError : kExitBadArguments);
  }

  // The frames of the list with their files, before the list itself is checked.
  std::vector<FrameSettings> listedFrames() const {
    // Problems in the list are dropped here, as chooseFrames() reports them later. Without a
    // usable list, one entry with an empty Frame stands for the single render, so its files are
    // compared too.
    std::string unchecked;
    std::vector<FrameSettings> frames;
    if (!options_.frames.empty())
      for (int frame : parseFrameList(options_.frames, unchecked))
        frames.emplace_back(frame, settingsForFrame(options_.settings, frame));
    if (frames.empty()) frames.emplace_back(Frame(), options_.settings);
    return frames;
  }

  void chooseThreads() {
    // A reference, so the number settled on replaces the one asked for (0 when left to the CPUs)
    // in the settings that the frames copy.
    unsigned& threads = options_.settings.threads;
    threads_ = askedThreads(threads, "--threads");
    threads = threads_.cpus;
    report_.threads(threads_);
  }

  // Checked by the option's parser already.
  void applyMemoryLimit() {
    std::uint64_t bytes = 0;
    if (!options_.memoryLimit.empty() && parseMemorySize(options_.memoryLimit, bytes))
      options_.settings.memoryLimit = MemoryLimit{bytes, "--memory-limit " + options_.memoryLimit};
  }

  int readCameraAndSettings() {
    RenderSettings& s = options_.settings;
    std::string problem;
    if (!options_.camera.empty()) {
      s.inputs.camera = parseCameraValues(options_.camera, problem);
      if (!s.inputs.camera) return reportError("--camera: " + problem, kExitBadArguments);
    }
    SettingsFileResult files = readSettingsFiles(options_.settingsFiles);
    if (!files.problem.empty())
      return reportError(files.problem, files.unreadable ? kExitFileError : kExitBadArguments);
    // Appended after what --settings-from put there, so where both name a knob the settings file
    // wins.
    s.fileKnobs.insert(s.fileKnobs.end(), files.assignments.begin(), files.assignments.end());
    return kExitDone;
  }

  int chooseFrames() {
    // Both `warn` and `fail` make the option non-empty, so both let missing frames be skipped;
    // they differ only in the final status, set in renderFrames().
    FrameSelection selection = selectFrames(options_.settings, options_.frames, !options_.skipMissing.empty());
    if (!selection.problem.empty()) return reportError(selection.problem, exitStatusOf(selection.failure));
    for (const std::string& skipped : selection.skipped) warn(skipped);
    // The two lists run in parallel, frame and message, and are read before skippedFrames is moved
    // away below.
    for (std::size_t i = 0; i < selection.skippedFrames.size(); ++i)
      report_.skipped(selection.skippedFrames[i], selection.skipped[i]);
    frames_ = std::move(selection.frames);
    skipped_ = std::move(selection.skippedFrames);
    return kExitDone;
  }

  std::string skippedFramesProblem() const {
    // The qualified name is needed: this member hides the function of the same name from an
    // unqualified call.
    return sorvel::skippedFramesProblem(skipped_, options_.frames, options_.settings.optionNames) +
           " (--skip-missing=fail)";
  }

  std::unique_ptr<FrameRender> frameRender(std::size_t index) const {
    const Frame& frame = frames_[index];
    // An empty Frame is a render without a frame number and takes the options' settings as they
    // are. The index stored below tells finish() which frame came back.
    RenderSettings settings = frame ? settingsForFrame(options_.settings, *frame) : options_.settings;
    settings.progress = ProgressBar::wanted(options_.quiet);
    settings.place = place_;
    settings.place.label = frameLabel(frame);
    settings.place.index = static_cast<int>(index);
    return std::make_unique<FrameRender>(std::move(settings));
  }

  // Reports a frame once it is written, or failed, in the order of the frames.
  void finish(FrameRender& render, bool ok) {
    const auto index = static_cast<std::size_t>(render.settings().place.index);
    // No frame is finished after it: the process ends with it.
    if (!ok || index + 1 == frames_.size()) render.endWithTheProcess();
    const Frame& frame = frames_[index];
    const RenderJob* job = render.job();
    if (!job) {
      status_ = reportError(render.problem(), kExitNodeError);
      report_.failed(frame, render.settings(), nullptr, render.problem());
      return;
    }
    if (render.prepared() && job->focusPick() && !options_.quiet) std::printf("%s\n", job->focusPick()->report.c_str());
    // Warnings go out before ok is looked at, so a failed frame shows them as well.
    for (const std::string& w : job->settingWarnings()) warn(w);
    for (const std::string& w : job->treeWarnings()) warn(w, frame);
    const std::string prefix = frame ? frameLabel(frame) + ": " : "";
    if (!ok) {
      status_ = reportError(prefix + render.problem(), exitStatusOf(render.failure()));
      report_.failed(frame, render.settings(), job, render.problem());
      return;
    }
    summarize(frame, render.settings().output, *job, render.seconds());
    report_.written(frame, render.settings(), *job, render.seconds());
  }

  // Each warning once per command, with the frame it first came up in.
  void warn(const std::string& warning, const Frame& frame = Frame()) {
    // The set holds the text without its frame label, so the same warning from frames 1001 and
    // 1002 prints once, under 1001. With a single frame the label is left out.
    if (options_.quiet || !warned_.insert(warning).second) return;
    reportWarnings({frame && place_.count > 1 ? frameLabel(frame) + ": " + warning : warning});
  }

  // --stats is asked for on purpose: --quiet leaves its figures, with the
  // summary line that says which frame they belong to.
  void summarize(const Frame& frame, const std::string& output, const RenderJob& job, double seconds) {
    if (options_.quiet && !options_.stats) return;
    std::string line = (frame ? frameLabel(frame) + ": " : std::string()) + "wrote " + output;
    char figures[96];
    std::snprintf(figures, sizeof figures, " in %.2f s", seconds);
    line += figures;
    if (job.largestBlur() > 0) line += ", largest blur " + std::to_string(job.largestBlur()) + " px";
    std::printf("%s\n", line.c_str());
    if (options_.stats) {
      printTimes(job.times());
      std::printf("threads: %u (%s)\n", threads_.cpus, threads_.source.c_str());
      printMemory(job);
    }
    // Flushed after each frame, so that a log or pipe shows the line when the frame is done and
    // not when the buffer fills.
    std::fflush(stdout);
  }

  RenderCommandOptions options_;
  CpuCount threads_;
  RenderReport report_;
  std::vector<Frame> frames_;
  std::vector<int> skipped_;
  FramePlace place_;
  int status_ = kExitDone;
  std::set<std::string> warned_;
};

}  // namespace

int runRenderCommand(RenderCommandOptions options) {
  stopRendersOnInterruption();
  return RenderCommand(std::move(options)).run();
}

}  // namespace sorvel
