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
  // Resolved by applyRenderFileOptions.
  std::string depth;         // FILE[:CHANNEL]
  std::string focusAt;       // X,Y in host coordinates
  std::string focusAtImage;  // X,Y in the file's own
  std::string settingsFrom;  // an EXR rendered by sorvel
  std::string datatype;      // half, float; empty: as the input
};

struct DemoCommandOptions {
  std::string directory = "demo";
  int width = 1280;
  int height = 720;
  unsigned threads = 1;
  bool quiet = false;
};

struct InfoCommandOptions {
  std::string file;
  std::string view;          // of a multi-part file; empty: its default view
  std::string depthChannel;  // empty: Z
};

// Each returns the process exit status and reports on stderr.
int runRenderCommand(RenderCommandOptions options);
int runKnobsCommand();
int runInfoCommand(const InfoCommandOptions& options);
int runDemoCommand(const DemoCommandOptions& options);

// Shared by the commands: message lines on stderr. reportError returns the
// exit status it is given.
int reportError(const std::string& message, int status = 1);
void reportWarnings(const std::vector<std::string>& warnings);

}  // namespace sorvel
