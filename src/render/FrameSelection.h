#pragma once

#include <optional>
#include <string>
#include <vector>

#include "render/RenderJob.h"

namespace sorvel {

// A frame to render; none for a lone render whose files have no patterns.
using Frame = std::optional<int>;

struct FrameSelection {
  std::vector<Frame> frames;
  std::vector<std::string> skipped;  // a message for each frame left out for a missing input
  std::vector<int> skippedFrames;     // those frames
  std::string problem;
  RenderFailure failure = RenderFailure::none;
};

// The frames of `frameList` to render with `settings`, checked before any is
// rendered so a sequence stops before it writes anything: one unnumbered
// frame for an empty list (an error when a file name holds a pattern), an
// error when several frames would write one output or preview, a frame whose
// input files are missing an error or, with `skipMissing`, left out. The
// files the frames write are made ready as prepareOutputs does. Messages
// name the options as the settings' front end does.
FrameSelection selectFrames(const RenderSettings& settings, const std::string& frameList, bool skipMissing);

std::string frameLabel(const Frame& frame);

// Why a run that was to fail for frames left out fails once the others are
// written: "2 frames of <frames> 1-4 skipped for missing inputs (3-4); the
// others are written".
std::string skippedFramesProblem(const std::vector<int>& skipped, const std::string& frameList,
                                 const OptionNames& names);

}  // namespace sorvel
