/*
 * Applies frame numbers to the file names in a set of render settings and finds input files that
 * do not exist. missingInputs tests paths literally, so settings with patterns must go through
 * settingsForFrame first.
 */
#include "render/FrameSequence.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "render/FramePattern.h"

namespace sorvel {

namespace {

// The pointers refer into s and are valid only while it lives. An input path added here must also
// be in inputPaths, or hasFramePatterns will not see its pattern.
std::vector<std::string*> filesOf(RenderSettings& s) {
  RenderInputs& in = s.inputs;
  return {&in.image, &in.kernel, &in.deep, &in.mattes, &in.depth, &in.cameraFrom, &s.output, &s.preview};
}

}  // namespace

bool hasFramePatterns(const RenderSettings& settings) {
  std::vector<std::string> files = inputPaths(settings.inputs);
  files.push_back(settings.output);
  files.push_back(settings.preview);
  return std::any_of(files.begin(), files.end(), [](const std::string& f) { return hasFramePattern(f); });
}

RenderSettings settingsForFrame(const RenderSettings& settings, int frame) {
  // Works on a copy, so the caller's patterns remain for the next frame.
  RenderSettings frameSettings = settings;
  for (std::string* path : filesOf(frameSettings)) *path = pathForFrame(*path, frame);
  return frameSettings;
}

std::vector<std::string> missingInputs(const RenderSettings& settings) {
  std::vector<std::string> missing;
  for (const std::string& path : inputPaths(settings.inputs)) {
    // With an error code exists does not throw, and a path that cannot be examined counts as
    // missing.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) missing.push_back(path);
  }
  return missing;
}

}  // namespace sorvel
