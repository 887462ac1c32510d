#pragma once

#include <string>
#include <utility>
#include <vector>

#include "render/FrameSelection.h"

namespace sorvel {

// A frame to render with its settings (its files' patterns resolved).
using FrameSettings = std::pair<Frame, RenderSettings>;

// The files a frame writes: its output and its preview, those given.
std::vector<std::string> outputPaths(const RenderSettings& settings);

// Why the frames cannot write their files as asked, empty when they can: a
// file written that is an input of any frame of the list (through links,
// `..` and hard links too), a file written twice (the output as the
// preview, or by two frames), a preview that is no picture format.
std::string outputClash(const std::vector<FrameSettings>& frames);

// Why a file written once for all the frames (a report of the run) cannot
// be: it is a file one of them reads or writes; empty when it is not.
std::string sharedFileClash(const std::string& what, const std::string& path, const std::vector<FrameSettings>& frames);

// Makes ready every file the frames write before the first renders: refuses
// the clashes above (as bad arguments), a file written that is no regular
// file or whose folder cannot take it (as a file error), then makes the
// missing folders and removes what killed runs left of these files.
struct OutputCheck {
  RenderFailure failure = RenderFailure::none;
  std::string problem;
};
OutputCheck prepareOutputs(const std::vector<FrameSettings>& frames);

}  // namespace sorvel
