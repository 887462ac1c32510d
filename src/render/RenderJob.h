#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Iop.h"
#include "io/DeepFileReader.h"
#include "io/ImageFileReader.h"
#include "io/PlanarImage.h"
#include "io/ExrWriter.h"
#include "render/ColourOptions.h"
#include "render/FocusPick.h"
#include "render/KnobSettings.h"
#include "render/MemoryEstimate.h"
#include "render/MemoryLimit.h"
#include "render/OptionNames.h"
#include "render/ProgressBar.h"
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
  // Reads the pixels, opens the node, renders and writes the output: read(),
  // compute() and write() in turn, each once the one before succeeded.
  bool render();
  // Reads the inputs' pixels.
  bool read();
  // Opens the node and renders every row into result().
  bool compute();
  // Writes result() (and the preview) when an output is given.
  bool write();
  // The frame's memory estimate in bytes; none when a deep input holds
  // samples only its pixels can count.
  std::optional<std::uint64_t> footprint() const;

  const std::string& problem() const { return problem_; }
  RenderFailure failure() const { return failure_; }
  // Settings the node leaves unused or clamps, the same for every frame.
  std::vector<std::string> settingWarnings() const;
  // The warnings of every operator of the tree, each once.
  std::vector<std::string> treeWarnings() const;
  // Both, each once.
  std::vector<std::string> warnings() const;
  // The largest blur the node found in the frame, in pixels (capped by
  // max_kernelsize), once rendered; 0 for outputs that do not defocus.
  int largestBlur() const { return largestBlur_; }
  const RenderTimes& times() const { return times_; }
  // What the frame will hold in memory at most, once prepared: from the
  // headers and knobs (kernels at the largest size the knobs allow, no deep
  // samples), and once the pixels are read, before the node opens, with the
  // deep samples and the kernel size the depths ask for.
  FrameMemory memoryEstimate() const;
  // What the process held when the estimate was first held against the limit.
  std::uint64_t memoryInUseBefore() const { return memoryInUseBefore_; }
  // Where the focus was picked, once prepared.
  const std::optional<FocusPick>& focusPick() const { return focusPick_; }
  const PlanarImage& result() const { return result_; }

 private:
  bool fail(RenderFailure failure, std::string problem);
  const OptionNames& names() const { return settings_.optionNames; }
  bool outputsAreClear();
  bool makeReaders();
  bool coloursAreKnown();
  bool outputColourIsKnown();
  ColourFiles colourFiles() const;
  bool inputsShareAFormat();
  bool connectInputs();
  bool connect(int input, DD::Image::Op* op);
  bool setKnobs();
  bool noDepthReadsFar();
  bool connectRecordedCamera();
  bool apply(const KnobAssignment& assignment);
  std::unique_ptr<ImageFileReader> flatReader(const std::string& path, double proxyScale);
  bool pickFocus();
  void setProxyScale();
  ExrOptions outputOptions() const;
  // Once the pixels of input 0, the deep input and the kernel image are read.
  void warnOfNonFiniteColour();
  bool kernelImageIsUsed() const;
  bool writeOutputs();
  bool chooseChannels();
  bool inputsHaveSelectedChannels();
  bool takesDepthFromDeepBack(const DD::Image::Knob& knob, DD::Image::Channel z) const;
  bool treeIsHealthy();
  FrameMemoryInputs memoryInputs() const;
  // Fails the job before the big allocations (the pixels read, then the
  // kernels built) when the estimate does not fit.
  bool fitsInMemory();
  // Why the frame's estimate does not fit beside `inUse`; empty when it does.
  std::string memoryShortfall(const MemoryLimit& limit, std::uint64_t inUse) const;
  int blurFoundAtOpening() const;
  NamedChannel outputChannel(DD::Image::Channel z) const;
  const ImageFileReader* readerOnInput(int input) const;
  DisplayOrigin outputOrigin() const;

  DD::Image::Iop& node_;
  RenderSettings settings_;
  std::unique_ptr<ImageFileReader> image_, kernel_, mattes_;
  std::unique_ptr<DeepFileReader> deep_;
  std::unique_ptr<ValueCamera> camera_;
  std::unique_ptr<DD::Image::BlackIop> black_;  // input 0 when only a deep image is given
  std::vector<NamedChannel> channels_;
  std::string problem_;
  RenderFailure failure_ = RenderFailure::none;
  std::vector<std::pair<std::string, std::string>> clampNotes_;  // by knob; a later value replaces the note
  std::vector<std::string> setupWarnings_;
  std::string recordedCameraNote_;  // what the camera's file lacks
  int largestBlur_ = 0;
  RenderTimes times_;
  std::optional<FocusPick> focusPick_;
  PlanarImage result_;
  bool pixelsRead_ = false;
  std::uint64_t memoryInUseBefore_ = 0;
};

}  // namespace sorvel
