#include "render/FrameSelection.h"

#include "render/FrameList.h"
#include "render/FramePattern.h"
#include "render/FrameSequence.h"

namespace sorvel {

namespace {

FrameSelection failed(RenderFailure failure, std::string problem) {
  FrameSelection selection;
  selection.failure = failure;
  selection.problem = std::move(problem);
  return selection;
}

}  // namespace

std::string frameLabel(const Frame& frame) { return frame ? "frame " + std::to_string(*frame) : std::string(); }

FrameSelection selectFrames(const RenderSettings& settings, const std::string& frameList, bool skipMissing) {
  const OptionNames& names = settings.optionNames;
  if (frameList.empty()) {
    if (hasFramePatterns(settings))
      return failed(RenderFailure::arguments,
                    "a file name holds a frame pattern (#, @ or %d) but no frames are given (" + names.frames + ")");
    FrameSelection lone;
    lone.frames = {Frame()};
    return lone;
  }
  std::string problem;
  const std::vector<int> frames = parseFrameList(frameList, problem);
  if (frames.empty()) return failed(RenderFailure::arguments, names.frames + " " + problem);
  if (frames.size() > 1 && !hasFramePattern(settings.output))
    return failed(RenderFailure::arguments, "the output " + settings.output +
                                                " has no frame pattern (#, @ or %d): every frame would overwrite it");
  FrameSelection selection;
  for (int frame : frames) {
    const std::vector<std::string> missing = missingInputs(settingsForFrame(settings, frame));
    if (missing.empty()) {
      selection.frames.push_back(frame);
      continue;
    }
    const std::string what = frameLabel(frame) + ": no input file '" + missing.front() + "'";
    if (!skipMissing)
      return failed(RenderFailure::file,
                    what + " (" + names.skipMissing + " renders the frames that have their inputs)");
    selection.skipped.push_back(what + "; the frame is skipped");
    selection.skippedFrames.push_back(frame);
  }
  if (selection.frames.empty())
    return failed(RenderFailure::file, names.frames + " '" + frameList + "': no frame has its inputs");
  return selection;
}

}  // namespace sorvel
