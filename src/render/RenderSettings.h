#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/ImageFileReader.h"
#include "io/PlanarImage.h"
#include "render/ColourOptions.h"
#include "render/FocusPick.h"
#include "render/KnobSettings.h"
#include "render/MemoryLimit.h"
#include "render/OptionNames.h"
#include "render/ProgressBar.h"
#include "render/ValueCamera.h"

namespace sorvel {

// The files of a render, by the node input they feed; empty paths are not
// connected.
struct RenderInputs {
  std::string image;   // input 0
  std::string kernel;  // input 1
  std::optional<CameraValues> camera;  // input 2
  std::string deep;    // input 3
  std::string mattes;  // input 4
  std::string depth;         // a file whose channel is input 0's depth Z
  std::string depthChannel;  // that file's channel; empty: Z
  DepthMapping depthMapping;  // how that channel's values become depths
  std::string cameraFrom;     // input 2 from the lens this file's header records, instead of `camera`
};

// The file names of the inputs in input order, those not given left out.
std::vector<std::string> inputPaths(const RenderInputs& inputs);

struct RenderSettings {
  RenderInputs inputs;
  std::vector<KnobAssignment> fileKnobs;  // from settings files, applied first, in order
  std::vector<std::string> knobSettings;  // "NAME=VALUE", applied in order after the files
  std::vector<std::string> channels;      // output channel names; none: every channel of the output
  std::string output;                     // EXR path; empty: render without writing
  std::string compression = "zip";
  std::optional<double> compressionLevel;  // none: OpenEXR's default for the compression
  int tileSize = 0;                        // an EXR's square tiles; 0: scanlines
  unsigned threads = 1;
  ProgressStyle progress = ProgressStyle::none;
  FramePlace place;  // for the progress bar
  std::string view;                    // of multi-part inputs; empty: each file's default view
  double proxyScale = 1.0;             // inputs resized, the node's proxy scale set to it
  std::optional<SampleType> datatype;  // of an EXR's channels; none: as input 0 stored them
  std::string preview;                 // an 8-bit PNG, JPEG or TIFF of the frame; empty: none
  ColourOptions colour;                // of the files other than EXR
  std::optional<FocusPoint> focusAt;   // sets focalPlane from the depth there
  std::optional<MemoryLimit> memoryLimit;  // the process's own limits hold as well
  OptionNames optionNames;                 // the front end's, for messages
};

// What stopped a job, by whose fault: the node's, the job's settings (knobs,
// channels, files given for the wrong purpose), a file that could not be
// read or written, a frame too big for the memory the process may use, or
// the host's abort flag raised during the render.
enum class RenderFailure { none, node, arguments, file, memory, interrupted };

// What stopped a job and why. Each stage of a job records its failure here
// and answers false, so a chain of stages stops at the first.
struct JobFailure {
  RenderFailure kind = RenderFailure::none;
  std::string problem;

  bool set(RenderFailure failure, std::string why) {
    kind = failure;
    problem = std::move(why);
    return false;
  }
};

}  // namespace sorvel
