#pragma once

#include <string>
#include <vector>

#include "render/RenderJob.h"

namespace sorvel {

// The command's exit status.
enum ExitStatus : int {
  kExitDone = 0,
  kExitNodeError = 1,    // the node reported an error
  kExitBadArguments = 2, // the command line, a settings file or a knob value
  kExitFileError = 3,    // a file could not be read or written
};

struct RenderCommandOptions {
  RenderSettings settings;
  std::vector<std::string> camera;         // "focal=...", "haperture=...", ...; none: no camera
  std::vector<std::string> settingsFiles;  // read in order, before --set
  std::string frames;                      // a frame list; empty: one frame, no patterns
  std::string skipMissing;  // "warn" or "fail" (frames skipped, then status 3); empty: a missing input stops
  unsigned framesInFlight = 0;  // frames of a sequence held at once; 0: as memory permits
  bool quiet = false;
  bool stats = false;
  std::string report;  // a JSON record of the frames; empty: none
  // Resolved by applyRenderFileOptions.
  std::string depth;         // FILE[:CHANNEL]
  std::string focusAt;       // X,Y in host coordinates
  std::string focusAtImage;  // X,Y in the file's own
  std::string settingsFrom;  // an EXR rendered by sorvel
  std::string datatype;      // half, float; empty: as the input
  std::string memoryLimit;   // a size as --memory-limit takes it; empty: none
};

struct DemoCommandOptions {
  std::string directory = "demo";
  int width = 1280;
  int height = 720;
  unsigned threads = 1;
  bool quiet = false;
  ColourTarget previewColour;  // of the PNGs and the contact sheet
};

struct InfoCommandOptions {
  std::string file;
  std::string view;          // of a multi-part file; empty: its default view
  std::string depthChannel;  // empty: Z
  bool json = false;
};

// Each returns the process exit status and reports on stderr.
int runRenderCommand(RenderCommandOptions options);
enum class KnobsFormat { text, settings, json };
int runKnobsCommand(KnobsFormat format);
int runInfoCommand(const InfoCommandOptions& options);
int runDemoCommand(const DemoCommandOptions& options);
// The frames of a --frames list, `chunk` frames a line (all on one when 0),
// for farm scripts.
int runFramesCommand(const std::string& list, int chunk);

// Shared by the commands: message lines on stderr. reportError returns the
// exit status it is given.
int reportError(const std::string& message, int status = kExitNodeError);
// The last message reportError printed; empty before any.
const std::string& lastReportedError();
void reportWarnings(const std::vector<std::string>& warnings);
// A number as the commands print it: six significant digits, no trailing zeros.
std::string numberText(double v);

}  // namespace sorvel
