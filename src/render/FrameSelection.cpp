/*
 * Decides which frames a run renders and refuses a bad request before rendering starts.
 * selectFrames takes one of two paths: an empty list gives a single unnumbered frame, while any
 * other list is parsed, checked for outputs shared between frames, and split by whether each
 * frame's inputs exist. prepareOutputs comes last on both paths, so a request refused by the
 * earlier checks never reaches it. A failure is returned as a fresh selection that holds only its
 * kind and message.
 */
#include "render/FrameSelection.h"

#include "render/FrameList.h"
#include "render/FramePattern.h"
#include "render/FrameSequence.h"
#include "render/OutputFiles.h"

namespace sorvel {

namespace {

FrameSelection failed(RenderFailure failure, std::string problem) {
  FrameSelection selection;
  selection.failure = failure;
  selection.problem = std::move(problem);
  return selection;
}

// What a file written by every frame of a sequence would do without a
// pattern; empty when it has one (or is not given).
std::string overwrittenByEveryFrame(const std::string& what, const std::string& path) {
  // An empty path means the file was not asked for, so there is nothing to overwrite.
  if (path.empty() || hasFramePattern(path)) return {};
  return "the " + what + " " + path + " has no frame pattern (#, @ or %d): every frame would overwrite it";
}

}  // namespace

std::string frameLabel(const Frame& frame) { return frame ? "frame " + std::to_string(*frame) : std::string(); }

std::string skippedFramesProblem(const std::vector<int>& skipped, const std::string& frameList,
                                 const OptionNames& names) {
  return std::to_string(skipped.size()) + (skipped.size() == 1 ? " frame" : " frames") + " of " + names.frames + " " +
         frameList + " skipped for missing inputs (" + formatFrameList(skipped) + "); the others are written";
}

FrameSelection selectFrames(const RenderSettings& settings, const std::string& frameList, bool skipMissing) {
  const OptionNames& names = settings.optionNames;
  if (frameList.empty()) {
    // With no frame number to put in, a pattern would stay in the file name as literal text.
    if (hasFramePatterns(settings))
      return failed(RenderFailure::arguments,
                    "a file name holds a frame pattern (#, @ or %d) but no frames are given (" + names.frames + ")");
    const OutputCheck outputs = prepareOutputs({{Frame(), settings}});
    if (!outputs.problem.empty()) return failed(outputs.failure, outputs.problem);
    FrameSelection lone;
    lone.frames = {Frame()};
    return lone;
  }
  std::string problem;
  const std::vector<int> frames = parseFrameList(frameList, problem);
  if (frames.empty()) return failed(RenderFailure::arguments, names.frames + " " + problem);
  // A single frame cannot overwrite another's file, so it needs no pattern. Inputs are not tested
  // here, as several frames may read the same file.
  if (frames.size() > 1)
    for (const auto& [what, path] : {std::pair{"output", settings.output}, std::pair{"preview", settings.preview}})
      if (std::string overwritten = overwrittenByEveryFrame(what, path); !overwritten.empty())
        return failed(RenderFailure::arguments, overwritten);
  FrameSelection selection;
  std::vector<FrameSettings> selected;
  for (int frame : frames) {
    // Patterns are filled in before the check, because each frame may name different input files.
    RenderSettings frameSettings = settingsForFrame(settings, frame);
    const std::vector<std::string> missing = missingInputs(frameSettings);
    if (missing.empty()) {
      selection.frames.push_back(frame);
      selected.emplace_back(frame, std::move(frameSettings));
      continue;
    }
    // Names just the first missing file, even when the frame lacks several.
    const std::string what = frameLabel(frame) + ": no input file '" + missing.front() + "'";
    if (!skipMissing)
      return failed(RenderFailure::file,
                    what + " (" + names.skipMissing + " renders the frames that have their inputs)");
    selection.skipped.push_back(what + "; the frame is skipped");
    selection.skippedFrames.push_back(frame);
  }
  // Reached only with skipMissing, as otherwise the first missing input has already returned. A
  // run with nothing left to render is an error, not an empty success.
  if (selection.frames.empty())
    return failed(RenderFailure::file, names.frames + " '" + frameList + "': no frame has its inputs");
  // Outputs are prepared for the kept frames alone; skipped ones are not in this list.
  const OutputCheck outputs = prepareOutputs(selected);
  if (!outputs.problem.empty()) return failed(outputs.failure, outputs.problem);
  return selection;
}

}  // namespace sorvel
