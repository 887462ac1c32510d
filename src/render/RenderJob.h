#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Iop.h"
#include "io/DeepFileReader.h"
#include "io/ImageFileReader.h"
#include "io/PlanarImage.h"
#include "render/RenderDriver.h"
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
};

struct RenderSettings {
  RenderInputs inputs;
  std::vector<std::string> knobSettings;  // "NAME=VALUE", applied in order
  std::vector<std::string> channels;      // output channel names; none: every channel of the output
  std::string output;                     // EXR path; empty: render without writing
  std::string compression = "zip";
  unsigned threads = 1;
  bool progress = false;
};

// Seconds spent in each stage.
struct RenderTimes {
  double read = 0.0;   // file headers and pixels
  double open = 0.0;   // opening the node, kernels included
  double rows = 0.0;
  double write = 0.0;
};

// One frame from files to file: readers connected to the node's inputs, knobs
// set through the node's panel, the lifecycle run, every row rendered on all
// threads and the result written. Any failure stops the job with a message
// naming the file, knob or value at fault, and nothing is written.
class RenderJob {
 public:
  RenderJob(DD::Image::Iop& node, RenderSettings settings);
  ~RenderJob();

  // Reads the headers, connects the inputs, sets the knobs, validates and
  // requests the output.
  bool prepare();
  // Reads the pixels, opens the node, renders and writes the output.
  bool render();

  const std::string& problem() const { return problem_; }
  // Warnings of every operator of the tree, each once.
  std::vector<std::string> warnings() const;
  const RenderTimes& times() const { return times_; }
  const PlanarImage& result() const { return result_; }

 private:
  bool outputIsNoInput();
  bool makeReaders();
  bool connectInputs();
  // The black image on input 0 when only a deep image is given.
  DD::Image::BlackIop* blackInput() const;
  bool connect(int input, DD::Image::Op* op);
  bool setKnobs();
  bool chooseChannels();
  bool inputsHaveSelectedChannels();
  bool treeIsHealthy();
  std::string outputName(DD::Image::Channel z) const;
  const ImageFileReader* readerOnInput(int input) const;
  std::vector<std::string> inputPaths() const;

  DD::Image::Iop& node_;
  RenderSettings settings_;
  std::unique_ptr<ImageFileReader> image_, kernel_, mattes_;
  std::unique_ptr<DeepFileReader> deep_;
  std::unique_ptr<ValueCamera> camera_;
  std::vector<NamedChannel> channels_;
  std::string problem_;
  RenderTimes times_;
  PlanarImage result_;
};

}  // namespace sorvel
