/*
 * Turns the file names in the settings into reader operators, checks that they go together and
 * hangs them on the node's inputs. The make step comes first, since the later ones work on the
 * pointers it fills; a null pointer stands for an input not given and is passed over. Headers are
 * enough until readPixels, so a wrong combination is refused before the costly reading. The node
 * gets plain pointers while this object keeps the ownership, so it has to outlast the node's use
 * of them. The recorded camera is worked out from the node's settings, which therefore have to
 * hold the knob values by then.
 */
#include "render/JobInputs.h"

#include "io/FileChannels.h"
#include "io/FileProblems.h"
#include "io/FileWindows.h"
#include "io/ImageLibrary.h"
#include "lens/BlurForDepth.h"
#include "lens/Enumerations.h"
#include "node/InputNumbers.h"
#include "node/ztSorvel.h"
#include "render/NonFiniteColour.h"
#include "render/RecordedCamera.h"

namespace sorvel {

using namespace DD::Image;

// Checks what can be told from the settings alone before any file is opened, then makes the
// readers and collects their problems. The kind of failure tells a wrong request (arguments) from
// a file that cannot be used (file).
bool JobInputs::make(DeepShortfall deepShortfall, JobFailure& failure) {
  const RenderInputs& in = settings_.inputs;
  if (in.image.empty() && in.deep.empty())
    return failure.set(RenderFailure::arguments, "nothing to render: give an input image (or a deep input)");
  // The depth becomes part of the image's own reader and has no input of its own, so without an
  // image there is nothing to carry it.
  if (!in.depth.empty() && in.image.empty())
    return failure.set(RenderFailure::arguments, names().depth + " '" + in.depth + "' needs an input image (" +
                                                     names().input + ") to lend its depth to");
  if (in.depthMapping.changesValues() && in.depth.empty())
    return failure.set(RenderFailure::arguments, "a depth scale, offset or no-depth value is for a depth file (" +
                                                     names().depth + "); give one");
  if (!in.deep.empty() && settings_.proxyScale != 1.0)
    return failure.set(RenderFailure::arguments, names().proxy + ": a deep input cannot be read at a proxy scale");
  // The resizing library is loaded now, so that what it takes is in use
  // when the frame's memory is first held against the limit.
  if (std::string why; settings_.proxyScale != 1.0 && !imageLibrary(why))
    return failure.set(RenderFailure::file, "cannot resize '" + inputPaths(in).front() + "': " + why);
  image_ = flatReader(in.image, settings_.proxyScale);
  kernel_ = flatReader(in.kernel, settings_.proxyScale);
  mattes_ = flatReader(in.mattes, settings_.proxyScale);
  if (!in.deep.empty()) {
    deep_ = std::make_unique<DeepFileReader>(in.deep, settings_.view);
    // Once the samples are counted, before their values are read (the first
    // of the frame's pixels), the frame is held against the limit again.
    deep_->checkBeforeValues([deepShortfall](const DeepReadBytes&) { return deepShortfall(); });
  }
  if (in.camera) camera_ = std::make_unique<ValueCamera>(*in.camera);
  // A channel the depth file lacks is a bad argument, as any missing channel is.
  if (image_ && image_->lacksDepthChannel()) return failure.set(RenderFailure::arguments, image_->problem());
  // The missing depth channel has to be tested before this loop, which would report the same
  // reader's problem as a file failure.
  for (const ImageFileReader* r : flatReaders())
    if (r && !r->problem().empty()) return failure.set(RenderFailure::file, r->problem());
  if (deep_ && !deep_->problem().empty()) return failure.set(RenderFailure::file, deep_->problem());
  return true;
}

// Of another format the mattes or the deep image would be cut off, or fill
// one corner of the frame.
bool JobInputs::shareAFormat(JobFailure& failure) {
  // The image is the reference for both comparisons, so without one there is nothing to hold the
  // others against.
  if (!image_) return true;
  const Format& format = image_->image().format();
  const auto mismatch = [&](const char* what, const std::string& path, const Format& other) {
    return failure.set(RenderFailure::arguments, std::string(what) +
                                                     formatMismatch(path, other, image_->path(), format) +
                                                     "; they must be of one size");
  };
  if (mattes_ && !(mattes_->image().format() == format))
    return mismatch("the mattes ", mattes_->path(), mattes_->image().format());
  if (deep_ && !(deep_->deepInfo().format() == format))
    return mismatch("the deep image ", deep_->path(), deep_->deepInfo().format());
  return true;
}

// Stops at the first input the node refuses, leaving those before it connected. A camera still to
// be taken from a file's header is null here and is passed over.
bool JobInputs::connect(Iop& node, JobFailure& failure) {
  if (!connect(node, kInputImage, image_.get(), failure) || !connect(node, kInputKernel, kernel_.get(), failure) ||
      !connect(node, kInputCamera, camera_.get(), failure) || !connect(node, kInputDeep, deep_.get(), failure) ||
      !connect(node, kInputMattes, mattes_.get(), failure))
    return false;
  // Without an image, input 0 reads black in the deep image's format and
  // box, with the channels the deep colour is defocused into: a black of the
  // job's own, as another frame's job may be using the host's meanwhile.
  if (image_ || !deep_) return true;
  // Kept as a member because the node goes on reading from it after this call.
  black_ = std::make_unique<BlackIop>();
  black_->setInfo(deep_->deepInfo().format(), deep_->deepInfo().box(), Mask_RGBA);
  return connect(node, kInputImage, black_.get(), failure);
}

// A null operator counts as success and leaves the input as it was.
bool JobInputs::connect(Iop& node, int input, Op* op, JobFailure& failure) {
  if (!op) return true;
  // The input number is tested against the node's count before the node is asked, and again before
  // its label is fetched, so a number past the end ends in the message below.
  if (input < node.inputs() && node.connect(input, op)) return true;
  char label[256] = "";
  const char* name = input < node.inputs() ? node.input_label(input, label) : "";
  return failure.set(RenderFailure::arguments, std::string(node.Class()) + " input " + std::to_string(input) +
                                                   (name && *name ? std::string(" \"") + name + "\"" : std::string()) +
                                                   " does not accept a " + op->Class());
}

// Once set, the values are the camera's as if they had been given.
bool JobInputs::connectRecordedCamera(ztSorvel& node, JobFailure& failure) {
  // A reference, so the camera set below lands in the job's settings. As cameraFrom stays set too,
  // a second call would find both and be refused.
  RenderInputs& in = settings_.inputs;
  if (in.cameraFrom.empty()) return true;
  if (in.camera)
    return failure.set(RenderFailure::arguments,
                       names().camera + " and " + names().cameraFrom + ": give one camera");
  std::string problem;
  const auto file = openImageFile(in.cameraFrom, problem);
  if (!file) return failure.set(RenderFailure::file, problem);
  // These knob values fill in whatever the header leaves out, field by field.
  const ztSorvelSettings& s = node.settings;
  const CameraValues knobs{s.focalLength, s.apertureWidth, s.apertureHeight, s.focalPlane, s.fStop};
  // Only the header of the file's first part is looked at. The scale passed along is millimetres
  // per world unit times the knob's multiplier.
  const RecordedCamera recorded = recordedCamera(file->header().parts.front(), knobs,
                                                 worldScaleToMm(s.worldScale) * s.worldScaleMultiplier);
  // A header without a single lens attribute is refused, although the knobs could supply all the
  // values: the camera would then owe nothing to the file named. A header with some of them
  // passes, with a note of the rest.
  if (!recorded.recordsAny)
    return failure.set(RenderFailure::arguments, "'" + in.cameraFrom +
                                                     "' records no lens: it has none of the attributes " +
                                                     cameraAttributeNames());
  if (!recorded.lacking.empty())
    recordedCameraNote_ =
        "'" + in.cameraFrom + "' records no " + joinNames(recorded.lacking) + ": the camera takes them from the knobs";
  in.camera = recorded.values;
  camera_ = std::make_unique<ValueCamera>(recorded.values);
  return connect(node, kInputCamera, camera_.get(), failure);
}

void JobInputs::readPixels() {
  // The list's order is the reading order. Its element type is spelled out because the pointers
  // are of different reader types and would not deduce to one.
  for (Op* reader : std::initializer_list<Op*>{deep_.get(), image_.get(), kernel_.get(), mattes_.get()})
    if (reader) reader->open();
}

std::unique_ptr<ImageFileReader> JobInputs::flatReader(const std::string& path, double proxyScale) const {
  if (path.empty()) return nullptr;
  const RenderInputs& in = settings_.inputs;
  // The path decides what counts as the image, not the input number: a kernel or mattes given by
  // the very same path is read with the image's colour space, and below with its depth.
  const ReadColour colour{true, path == in.image ? settings_.colour.input : std::string()};
  auto reader = std::make_unique<ImageFileReader>(path, FlatReadOptions{settings_.view, proxyScale, colour});
  // A reader that already has a problem is left alone, so that make reports that first problem and
  // not one about the depth.
  if (path == in.image && !in.depth.empty() && reader->problem().empty())
    reader->takeDepthFrom(in.depth, in.depthChannel, in.depthMapping);
  return reader;
}

// Compares identities, so the camera and the black input give false, and so does null.
bool JobInputs::readsAFile(const Op* op) const {
  return op && (op == image_.get() || op == kernel_.get() || op == mattes_.get() || op == deep_.get());
}

// Each count goes through the node, as its settings decide which values it takes. A count of zero
// gives no warning.
void JobInputs::warnOfNonFiniteValues(ztSorvel& node) const {
  if (image_)
    if (const long count = pixelsWithNonFiniteColour(node, image_->image()))
      image_->warning("%s", nonFiniteColourWarning(count, image_->path()).c_str());
  if (deep_)
    if (const long count = deepPixelsWithNonFiniteColour(node, *deep_))
      deep_->warning("%s", nonFiniteColourWarning(count, deep_->path()).c_str());
  // A connected kernel file matters only while the kernel type takes its shape from the input; for
  // another type its values are not counted.
  if (kernel_ && node.settings.kernelType == kKernelInput)
    if (const long count = pixelsWithNonFiniteKernelValues(node, kernel_->image()))
      kernel_->warning("%s", nonFiniteKernelWarning(count, kernel_->path()).c_str());
}

}  // namespace sorvel
