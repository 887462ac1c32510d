#pragma once

#include <string>
#include <vector>

#include "render/RenderJob.h"

namespace sorvel {

struct RenderCommandOptions {
  RenderSettings settings;
  std::vector<std::string> camera;  // "focal=...", "haperture=...", ...; none: no camera
  bool quiet = false;
  bool stats = false;
};

struct DemoCommandOptions {
  std::string directory = "demo";
  int width = 1280;
  int height = 720;
  unsigned threads = 1;
  bool quiet = false;
};

// Each returns the process exit status and reports on stderr.
int runRenderCommand(RenderCommandOptions options);
int runKnobsCommand();
int runDemoCommand(const DemoCommandOptions& options);

// Shared by the commands: message lines on stderr. reportError returns the
// exit status it is given.
int reportError(const std::string& message, int status = 1);
void reportWarnings(const std::vector<std::string>& warnings);

}  // namespace sorvel
