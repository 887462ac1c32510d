/*
 * Prints a parsed frame list in groups, one to a line.
 */
#include <cstdio>

#include "cli/Commands.h"
#include "render/FrameList.h"

namespace sorvel {

int runFramesCommand(const std::string& list, int chunk) {
  std::string problem;
  const std::vector<int> frames = parseFrameList(list, problem);
  if (frames.empty()) return reportError("frame list " + problem, kExitBadArguments);
  // The list is not empty here, so the fallback size is at least 1.
  for (const std::string& line : frameChunks(frames, chunk > 0 ? chunk : static_cast<int>(frames.size())))
    std::printf("%s\n", line.c_str());
  return kExitDone;
}

}  // namespace sorvel
