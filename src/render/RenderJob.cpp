#include "render/RenderJob.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "io/FileChannels.h"
#include "io/FileProblems.h"
#include "io/FileWindows.h"
#include "io/ImageLibrary.h"
#include "io/OutputFormat.h"
#include "io/PngPreview.h"
#include "lens/BlurForDepth.h"
#include "lens/Enumerations.h"
#include "node/InputNumbers.h"
#include "node/KnobNames.h"
#include "node/ztSorvel.h"
#include "render/ChangedKnobs.h"
#include "render/KnobSettings.h"
#include "render/NonFiniteColour.h"
#include "render/OutputFiles.h"
#include "render/RecordedCamera.h"
#include "render/SetupWarnings.h"

namespace sorvel {

using namespace DD::Image;

namespace {

class Stopwatch {
 public:
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::string channelList(const ChannelSet& channels) {
  std::vector<std::string> names;
  for (Channel z : channels) names.push_back(getName(z));
  return joinNames(names);
}

}  // namespace

std::vector<std::string> inputPaths(const RenderInputs& in) {
  std::vector<std::string> paths;
  for (const std::string* p : {&in.image, &in.kernel, &in.deep, &in.mattes, &in.depth, &in.cameraFrom})
    if (!p->empty()) paths.push_back(*p);
  return paths;
}

RenderJob::RenderJob(Iop& node, RenderSettings settings) : node_(node), settings_(std::move(settings)) {}

RenderJob::~RenderJob() {
  for (int i = 0; i < node_.inputs(); ++i) node_.connect(i, nullptr);
}

bool RenderJob::prepare() {
  useThreads(settings_.threads);
  const Stopwatch clock;
  const bool ok = outputsAreClear() && coloursAreKnown() && makeReaders() && outputColourIsKnown() &&
                  inputsShareAFormat() && connectInputs() && setKnobs() &&
                  noDepthReadsFar() && connectRecordedCamera() && pickFocus();
  times_.read += clock.seconds();
  if (!ok) return false;
  const RenderInputs& in = settings_.inputs;
  OptionNames cameraNamed = names();
  if (!in.cameraFrom.empty()) cameraNamed.camera = names().cameraFrom;
  setupWarnings_ = setupWarnings(node_, in.kernel.empty() ? std::nullopt : std::optional(in.kernel),
                                 in.camera.has_value(), cameraNamed);
  if (!recordedCameraNote_.empty()) setupWarnings_.push_back(recordedCameraNote_);
  for (std::string& unused : unusedColourOptions(settings_.colour, colourFiles(), names()))
    setupWarnings_.push_back(std::move(unused));
  setProxyScale();
  node_.validate(true);
  if (!treeIsHealthy() || !chooseChannels()) return false;
  ChannelSet wanted;
  for (const NamedChannel& c : channels_) wanted += c.channel;
  node_.request(node_.info().box(), wanted, 1);
  return inputsHaveSelectedChannels() && fitsInMemory();
}

bool RenderJob::render() { return read() && compute() && write(); }

bool RenderJob::read() {
  // Each stage may run on a thread of its own (frames overlap).
  useThreadsOnThisThread(settings_.threads);
  const Stopwatch clock;
  // The deep samples first: their count, unknown till now, may not fit.
  for (Op* reader : std::initializer_list<Op*>{deep_.get(), image_.get(), kernel_.get(), mattes_.get()})
    if (reader) reader->open();
  times_.read += clock.seconds();
  if (deep_ && deep_->valuesRefused()) return fail(RenderFailure::memory, deep_->problem());
  pixelsRead_ = true;
  if (!treeIsHealthy()) return false;
  warnOfNonFiniteColour();
  return true;
}

bool RenderJob::compute() {
  useThreadsOnThisThread(settings_.threads);
  Stopwatch clock;
  // With the depths read the kernels' size is known; they are built next.
  const bool fits = fitsInMemory();
  if (fits) node_.open();
  times_.open = clock.seconds();
  if (!fits || !treeIsHealthy()) return false;
  largestBlur_ = blurFoundAtOpening();

  clock = Stopwatch();
  {
    ProgressBar progress(node_.info().box().h(), settings_.progress, settings_.place);
    result_ = renderRows(node_, channels_, settings_.threads, &progress);
  }
  times_.rows = clock.seconds();
  if (Op::aborted())
    return fail(RenderFailure::interrupted,
                settings_.output.empty() ? "interrupted" : "interrupted: '" + settings_.output + "' not written");
  return treeIsHealthy();
}

bool RenderJob::write() {
  useThreadsOnThisThread(settings_.threads);
  if (settings_.output.empty()) return true;
  const Stopwatch clock;
  const bool written = writeOutputs();
  times_.write = clock.seconds();
  return written;
}

std::optional<std::uint64_t> RenderJob::footprint() const {
  if (deep_) return std::nullopt;
  return memoryEstimate().total;
}

void RenderJob::warnOfNonFiniteColour() {
  if (image_)
    if (const long count = pixelsWithNonFiniteColour(node_, image_->image()))
      image_->warning("%s", nonFiniteColourWarning(count, image_->path()).c_str());
  if (deep_)
    if (const long count = deepPixelsWithNonFiniteColour(node_, *deep_))
      deep_->warning("%s", nonFiniteColourWarning(count, deep_->path()).c_str());
  if (kernel_ && kernelImageIsUsed())
    if (const long count = pixelsWithNonFiniteKernelValues(node_, kernel_->image()))
      kernel_->warning("%s", nonFiniteKernelWarning(count, kernel_->path()).c_str());
}

bool RenderJob::kernelImageIsUsed() const {
  const auto* sorvel = dynamic_cast<const ztSorvel*>(&node_);
  return sorvel && sorvel->settings.kernelType == kKernelInput;
}

// The output and its preview land together or not at all.
bool RenderJob::writeOutputs() {
  std::string problem;
  const OutputOptions options{outputOptions(), outputColourSpace(settings_.colour, colourFiles())};
  std::vector<FileToWrite> files(settings_.preview.empty() ? 1 : 2);
  const ColourTarget& shown = settings_.colour.preview;
  const bool written = imageFileToWrite(settings_.output, result_, options, files[0], problem) &&
                       (files.size() == 1 || previewFileToWrite(settings_.preview, result_, shown, files[1], problem)) &&
                       writeFilesAtomically(files, problem);
  if (written) return true;
  return fail(Op::aborted() ? RenderFailure::interrupted : RenderFailure::file, problem);
}

// The input's attributes that still hold, and how the frame was made.
ExrOptions RenderJob::outputOptions() const {
  ExrOptions options;
  options.compression = settings_.compression;
  options.compressionLevel = settings_.compressionLevel;
  options.tileSize = settings_.tileSize;
  options.origin = outputOrigin();
  options.datatype = settings_.datatype;
  if (image_) options.metadata = image_->metadata();
  else if (deep_) options.metadata = deep_->metadata();
  options.metadata.setString("Software", "sorvel " + programVersion());
  options.metadata.setString(kVersionAttribute, programVersion());
  options.metadata.setString(kSettingsAttribute, changedKnobsText(node_));
  return options;
}

// The output goes back where the input's display window was (scaled with a
// proxy).
DisplayOrigin RenderJob::outputOrigin() const {
  const DisplayOrigin origin = image_ ? image_->displayOrigin() : deep_ ? deep_->displayOrigin() : DisplayOrigin{};
  const double scale = settings_.proxyScale;
  return {static_cast<int>(std::lround(origin.x * scale)), static_cast<int>(std::lround(origin.y * scale))};
}

void RenderJob::setProxyScale() {
  OutputContext context;
  context.setScale(settings_.proxyScale, settings_.proxyScale);
  node_.setUiContext(context);
}

std::vector<std::string> RenderJob::settingWarnings() const {
  std::vector<std::string> warnings;
  for (const auto& note : clampNotes_) warnings.push_back(note.second);
  warnings.insert(warnings.end(), setupWarnings_.begin(), setupWarnings_.end());
  return warnings;
}

std::vector<std::string> RenderJob::treeWarnings() const { return collectMessages(node_).warnings; }

std::vector<std::string> RenderJob::warnings() const {
  std::vector<std::string> warnings = settingWarnings();
  for (const std::string& w : treeWarnings())
    if (std::find(warnings.begin(), warnings.end(), w) == warnings.end()) warnings.push_back(w);
  return warnings;
}

int RenderJob::blurFoundAtOpening() const {
  const auto* sorvel = dynamic_cast<const ztSorvel*>(&node_);
  if (!sorvel) return 0;
  const int type = sorvel->settings.outputType;
  return type == kDefocusedImage || type == kLensBloom ? sorvel->kernelSize : 0;
}

FrameMemoryInputs RenderJob::memoryInputs() const {
  return frameMemoryInputs(node_, {image_.get(), kernel_.get(), mattes_.get()}, deep_.get(), settings_.threads,
                           pixelsRead_);
}

FrameMemory RenderJob::memoryEstimate() const { return estimateFrameMemory(memoryInputs()); }

bool RenderJob::fitsInMemory() {
  const MemoryLimit limit = processMemoryLimit(settings_.memoryLimit);
  const std::uint64_t inUse = memoryInUse(limit);
  if (!pixelsRead_) memoryInUseBefore_ = inUse;
  const std::string problem = memoryShortfall(limit, inUse);
  return problem.empty() || fail(RenderFailure::memory, problem);
}

std::string RenderJob::memoryShortfall(const MemoryLimit& limit, std::uint64_t inUse) const {
  FrameMemoryInputs inputs = memoryInputs();
  // Until the depths are read the blur is unknown: only what the frame needs
  // whatever its blur is held against the limit then.
  if (!pixelsRead_) inputs.engines.defocuses = false;
  return memoryProblem(estimateFrameMemory(inputs), limit, inUse);
}

bool RenderJob::fail(RenderFailure failure, std::string problem) {
  failure_ = failure;
  problem_ = std::move(problem);
  return false;
}

bool RenderJob::outputsAreClear() {
  std::string clash = outputClash({{Frame(), settings_}});
  return clash.empty() || fail(RenderFailure::arguments, std::move(clash));
}

// Before any file is read, so a colour the configuration lacks is the
// argument at fault, not the file.
bool RenderJob::coloursAreKnown() {
  std::string problem = colourProblem(settings_.colour, colourFiles(), names());
  return problem.empty() || fail(RenderFailure::arguments, std::move(problem));
}

bool RenderJob::outputColourIsKnown() {
  std::string problem = outputColourProblem(settings_.colour, colourFiles());
  return problem.empty() || fail(RenderFailure::arguments, std::move(problem));
}

ColourFiles RenderJob::colourFiles() const {
  return {settings_.inputs.image, image_ ? image_->colourSpace() : std::string(), settings_.output, settings_.preview};
}

bool RenderJob::makeReaders() {
  const RenderInputs& in = settings_.inputs;
  if (in.image.empty() && in.deep.empty())
    return fail(RenderFailure::arguments, "nothing to render: give an input image (or a deep input)");
  if (!in.depth.empty() && in.image.empty())
    return fail(RenderFailure::arguments, names().depth + " '" + in.depth + "' needs an input image (" +
                                              names().input + ") to lend its depth to");
  if (in.depthMapping.changesValues() && in.depth.empty())
    return fail(RenderFailure::arguments, "a depth scale, offset or no-depth value is for a depth file (" +
                                              names().depth + "); give one");
  if (!in.deep.empty() && settings_.proxyScale != 1.0)
    return fail(RenderFailure::arguments, names().proxy + ": a deep input cannot be read at a proxy scale");
  // The resizing library is loaded now, so that what it takes is in use
  // when the frame's memory is first held against the limit.
  if (std::string why; settings_.proxyScale != 1.0 && !imageLibrary(why))
    return fail(RenderFailure::file, "cannot resize '" + inputPaths(in).front() + "': " + why);
  image_ = flatReader(in.image, settings_.proxyScale);
  kernel_ = flatReader(in.kernel, settings_.proxyScale);
  mattes_ = flatReader(in.mattes, settings_.proxyScale);
  if (!in.deep.empty()) {
    deep_ = std::make_unique<DeepFileReader>(in.deep);
    // Once the samples are counted, before their values are read (the first
    // of the frame's pixels), the frame is held against the limit again.
    deep_->checkBeforeValues([this](const DeepReadBytes&) {
      const MemoryLimit limit = processMemoryLimit(settings_.memoryLimit);
      return memoryShortfall(limit, memoryInUse(limit));
    });
  }
  if (in.camera) camera_ = std::make_unique<ValueCamera>(*in.camera);
  // A channel the depth file lacks is a bad argument, as any missing channel is.
  if (image_ && image_->lacksDepthChannel()) return fail(RenderFailure::arguments, image_->problem());
  for (const ImageFileReader* r : {image_.get(), kernel_.get(), mattes_.get()})
    if (r && !r->problem().empty()) return fail(RenderFailure::file, r->problem());
  if (deep_ && !deep_->problem().empty()) return fail(RenderFailure::file, deep_->problem());
  return true;
}

// The mattes and the deep image lie over input 0 pixel for pixel: of another
// format they would be cut off, or fill one corner of the frame.
bool RenderJob::inputsShareAFormat() {
  if (!image_) return true;
  const Format& format = image_->image().format();
  const auto mismatch = [&](const char* what, const std::string& path, const Format& other) {
    return fail(RenderFailure::arguments, std::string(what) + formatMismatch(path, other, image_->path(), format) +
                                              "; they must be of one size");
  };
  if (mattes_ && !(mattes_->image().format() == format))
    return mismatch("the mattes ", mattes_->path(), mattes_->image().format());
  if (deep_ && !(deep_->deepInfo().format() == format))
    return mismatch("the deep image ", deep_->path(), deep_->deepInfo().format());
  return true;
}

bool RenderJob::connect(int input, Op* op) {
  if (!op) return true;
  if (input < node_.inputs() && node_.connect(input, op)) return true;
  char label[256] = "";
  const char* name = input < node_.inputs() ? node_.input_label(input, label) : "";
  return fail(RenderFailure::arguments, std::string(node_.Class()) + " input " + std::to_string(input) +
                                            (name && *name ? std::string(" \"") + name + "\"" : std::string()) +
                                            " does not accept a " + op->Class());
}

// A flat input, with input 0's depth taken from another file when given.
std::unique_ptr<ImageFileReader> RenderJob::flatReader(const std::string& path, double proxyScale) {
  if (path.empty()) return nullptr;
  const RenderInputs& in = settings_.inputs;
  const ReadColour colour{true, path == in.image ? settings_.colour.input : std::string()};
  auto reader = std::make_unique<ImageFileReader>(path, FlatReadOptions{settings_.view, proxyScale, colour});
  if (path == in.image && !in.depth.empty() && reader->problem().empty())
    reader->takeDepthFrom(in.depth, in.depthChannel, in.depthMapping);
  return reader;
}

// Focus is picked at full resolution whatever the proxy scale.
bool RenderJob::pickFocus() {
  if (!settings_.focusAt) return true;
  const std::string& option = settings_.focusAt->fileCoordinates ? names().focusAtImage : names().focusAt;
  if (!image_)
    return fail(RenderFailure::arguments,
                option + " needs an input image (" + names().input + ") to read the depth from");
  std::unique_ptr<ImageFileReader> full;
  if (settings_.proxyScale != 1.0) full = flatReader(settings_.inputs.image, 1.0);
  ImageFileReader& source = full ? *full : *image_;
  // The pick reads pixels before the node is validated: the inputs' own need
  // is held against the limit first.
  if (!fitsInMemory()) return false;
  source.open();
  if (!source.problem().empty()) return fail(RenderFailure::file, source.problem());
  FocusPick pick;
  std::string problem;
  if (!focusAt(node_, source.image(), source.displayOrigin(), *settings_.focusAt, option, pick, problem))
    return fail(RenderFailure::arguments, problem);
  focusPick_ = pick;
  return true;
}

bool RenderJob::connectInputs() {
  if (!connect(kInputImage, image_.get()) || !connect(kInputKernel, kernel_.get()) ||
      !connect(kInputCamera, camera_.get()) || !connect(kInputDeep, deep_.get()) ||
      !connect(kInputMattes, mattes_.get()))
    return false;
  // Without an image, input 0 reads black in the deep image's format and
  // box, with the channels the deep colour is defocused into: a black of the
  // job's own, as another frame's job may be using the host's meanwhile.
  if (image_ || !deep_) return true;
  black_ = std::make_unique<BlackIop>();
  black_->setInfo(deep_->deepInfo().format(), deep_->deepInfo().box(), Mask_RGBA);
  return connect(kInputImage, black_.get());
}

bool RenderJob::setKnobs() {
  for (const KnobAssignment& assignment : settings_.fileKnobs)
    if (!apply(assignment)) return false;
  for (const std::string& option : settings_.knobSettings) {
    KnobAssignment assignment;
    std::string problem;
    if (!parseSetOption(option, names().knob, assignment, problem)) return fail(RenderFailure::arguments, problem);
    if (!apply(assignment)) return false;
  }
  return true;
}

// A pixel without depth is made infinitely far as the Real depth style reads
// it; 1/z takes that value for the nearest depth.
bool RenderJob::noDepthReadsFar() {
  const auto* sorvel = dynamic_cast<const ztSorvel*>(&node_);
  if (!settings_.inputs.depthMapping.none || !sorvel || sorvel->settings.depthStyle == kDepthReal) return true;
  return fail(RenderFailure::arguments, "a no-depth value makes pixels infinitely far as depthStyle Real reads "
                                        "them; with depthStyle 1/z, which reads 0 or less as infinitely far, leave it "
                                        "out");
}

// The lens the file records, what it lacks from the knobs as they are set:
// once set, the values are the camera's as if they had been given.
bool RenderJob::connectRecordedCamera() {
  RenderInputs& in = settings_.inputs;
  if (in.cameraFrom.empty()) return true;
  if (in.camera)
    return fail(RenderFailure::arguments, names().camera + " and " + names().cameraFrom + ": give one camera");
  std::string problem;
  const auto file = openImageFile(in.cameraFrom, problem);
  if (!file) return fail(RenderFailure::file, problem);
  const ztSorvelSettings& s = dynamic_cast<const ztSorvel&>(node_).settings;
  const CameraValues knobs{s.focalLength, s.apertureWidth, s.apertureHeight, s.focalPlane, s.fStop};
  const RecordedCamera recorded = recordedCamera(file->header().parts.front(), knobs,
                                                 worldScaleToMm(s.worldScale) * s.worldScaleMultiplier);
  if (!recorded.recordsAny)
    return fail(RenderFailure::arguments, "'" + in.cameraFrom + "' records no lens: it has none of the attributes " +
                                              cameraAttributeNames());
  if (!recorded.lacking.empty())
    recordedCameraNote_ =
        "'" + in.cameraFrom + "' records no " + joinNames(recorded.lacking) + ": the camera takes them from the knobs";
  in.camera = recorded.values;
  camera_ = std::make_unique<ValueCamera>(recorded.values);
  return connect(kInputCamera, camera_.get());
}

bool RenderJob::apply(const KnobAssignment& assignment) {
  std::string problem, clamped;
  if (!applyKnobAssignment(node_, assignment, problem, clamped)) return fail(RenderFailure::arguments, problem);
  std::erase_if(clampNotes_, [&](const auto& note) { return note.first == assignment.knob; });
  if (!clamped.empty()) clampNotes_.emplace_back(assignment.knob, clamped);
  return true;
}

bool RenderJob::treeIsHealthy() {
  const TreeMessages messages = collectMessages(node_);
  if (messages.error.empty()) return true;
  const Op* reader = messages.failed;
  const bool fileFailed = reader && (reader == image_.get() || reader == kernel_.get() || reader == mattes_.get() ||
                                     reader == deep_.get());
  return fail(fileFailed ? RenderFailure::file : RenderFailure::node, messages.error);
}

const ImageFileReader* RenderJob::readerOnInput(int input) const {
  return dynamic_cast<const ImageFileReader*>(node_.node_input(input));
}

NamedChannel RenderJob::outputChannel(Channel z) const {
  for (int input : {kInputImage, kInputMattes, kInputKernel})
    if (const ImageFileReader* reader = readerOnInput(input))
      for (const ImagePlane& p : reader->channelNames())
        if (p.channel == z) return NamedChannel{z, p.name, p.type};
  return NamedChannel{z, getName(z)};
}

bool RenderJob::chooseChannels() {
  ChannelSet available = node_.channels();
  if (available.all()) available = Mask_RGBA;
  ChannelSet chosen;
  for (const std::string& name : settings_.channels) {
    const Channel z = findChannel(name);
    if (!available.contains(z))
      return fail(RenderFailure::arguments,
                  names().channels + ": the output has no channel '" + name + "' (it has " + channelList(available) +
                      ")");
    chosen += z;
  }
  if (chosen.empty()) chosen = available;
  if (chosen.empty()) return fail(RenderFailure::arguments, "the output has no channels to write");
  channels_.clear();
  for (Channel z : chosen) channels_.push_back(outputChannel(z));
  return true;
}

bool RenderJob::inputsHaveSelectedChannels() {
  for (Knob& knob : node_.knobList()) {
    if (knob.storage() != ChannelPtr) continue;
    const auto z = static_cast<Channel>(static_cast<int>(knob.get_value()));
    const ImageFileReader* reader = readerOnInput(knob.channelInput());
    if (z == Chan_Black || !reader || reader->channels().contains(z) || !reader->requestedChannels().contains(z) ||
        takesDepthFromDeepBack(knob, z))
      continue;
    return fail(RenderFailure::arguments, "'" + reader->path() + "' has no channel " + getName(z) + " for \"" +
                                              knob.label() + "\" (" + knob.name() + "); its channels are " +
                                              channelList(reader->channels()));
  }
  return true;
}

// With a deep input the depth is each sample's, its back when depthChannel
// names the deep back: input 0 need not hold that channel.
bool RenderJob::takesDepthFromDeepBack(const Knob& knob, Channel z) const {
  return deep_ && z == Chan_DeepBack && std::string(knob.name()) == ztKnob::depthChannel;
}

}  // namespace sorvel
