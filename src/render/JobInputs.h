#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/Iop.h"
#include "io/DeepFileReader.h"
#include "io/ImageFileReader.h"
#include "render/RenderSettings.h"
#include "render/ValueCamera.h"

class ztSorvel;

namespace sorvel {

// A job's files as the operators on the node's inputs: a reader per file
// given, the camera, and the black input 0 of a deep image given alone.
class JobInputs {
 public:
  // Why the frame, its deep samples counted, does not fit; empty when it does.
  using DeepShortfall = std::function<std::string()>;

  // The settings are the job's; the recorded camera, once connected, is set
  // in them as if it had been given.
  explicit JobInputs(RenderSettings& settings) : settings_(settings) {}

  // Makes a reader for every file given (headers read, no pixels).
  bool make(DeepShortfall deepShortfall, JobFailure& failure);
  // The mattes and the deep image lie over input 0 pixel for pixel.
  bool shareAFormat(JobFailure& failure);
  // Connects the readers and the camera to the node's inputs.
  bool connect(DD::Image::Iop& node, JobFailure& failure);
  // Input 2 from the lens a file's header records, what it lacks from the
  // knobs as they are set.
  bool connectRecordedCamera(ztSorvel& node, JobFailure& failure);
  // Reads every file's pixels, the deep samples first: their count, unknown
  // till now, may not fit.
  void readPixels();

  // A flat reader of `path` at `proxyScale`, input 0's depth taken from the
  // depth file when given; null for an empty path.
  std::unique_ptr<ImageFileReader> flatReader(const std::string& path, double proxyScale) const;

  ImageFileReader* image() const { return image_.get(); }
  DeepFileReader* deep() const { return deep_.get(); }
  // The flat readers, image, kernel and mattes, any of them null.
  std::vector<const ImageFileReader*> flatReaders() const { return {image_.get(), kernel_.get(), mattes_.get()}; }
  // Whether `op` reads one of the job's files.
  bool readsAFile(const DD::Image::Op* op) const;
  // What the recorded camera's file lacks; empty when complete or none.
  const std::string& recordedCameraNote() const { return recordedCameraNote_; }
  // Warns on each reader of the colour (or kernel) values the node would
  // take that are not finite.
  void warnOfNonFiniteValues(ztSorvel& node) const;

 private:
  const OptionNames& names() const { return settings_.optionNames; }
  bool connect(DD::Image::Iop& node, int input, DD::Image::Op* op, JobFailure& failure);

  RenderSettings& settings_;
  std::unique_ptr<ImageFileReader> image_, kernel_, mattes_;
  std::unique_ptr<DeepFileReader> deep_;
  std::unique_ptr<ValueCamera> camera_;
  std::unique_ptr<DD::Image::BlackIop> black_;  // input 0 when only a deep image is given
  std::string recordedCameraNote_;
};

}  // namespace sorvel
