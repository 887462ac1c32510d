/*
 * Takes one frame through prepare(), read(), compute() and write(), which must run in that order
 * on a node the caller owns. Every stage returns false on failure and leaves the reason in
 * failure_, which problem() and failure() report. The stages hand on state through members:
 * prepare() fills the channels and the setup warnings, compute() the image that write() stores.
 * The memory estimate is held against the limit several times, as more becomes known about the
 * frame.
 */
#include "render/RenderJob.h"

#include <algorithm>
#include <chrono>

#include "lens/Enumerations.h"
#include "node/ztSorvel.h"
#include "render/JobOutput.h"
#include "render/OutputChannels.h"
#include "render/OutputFiles.h"
#include "render/SetupWarnings.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// Runs from its construction, on a steady clock that changes to the system time do not disturb.
class Stopwatch {
 public:
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

// inputs_ and memory_ are built from settings_ and node_, so those two must stay declared ahead of
// them.
RenderJob::RenderJob(ztSorvel& node, RenderSettings settings) : node_(node), settings_(std::move(settings)) {}

RenderJob::~RenderJob() {
  // The node outlives the job. Its inputs are disconnected here, before the members are destroyed,
  // so it keeps no pointer to a reader that goes with inputs_.
  for (int i = 0; i < node_.inputs(); ++i) node_.connect(i, nullptr);
}

bool RenderJob::prepare() {
  // Also sets the file libraries' thread pools, before any file is opened; the later stages set
  // just their own thread's count.
  useThreads(settings_.threads);
  const Stopwatch clock;
  // The first step to fail ends the chain, so its message is the one reported. Checks on the
  // arguments come before the readers are made, the knobs are set once the inputs are connected,
  // and the focus pick comes last because it may read pixels.
  const bool ok = outputsAreClear() && coloursAreKnown() &&
                  inputs_.make([this] { return memory_.shortfall(); }, failure_) && outputColourIsKnown() &&
                  inputs_.shareAFormat(failure_) && inputs_.connect(node_, failure_) &&
                  knobs_.set(node_, settings_, failure_) &&
                  noDepthReadsFar(node_, settings_.inputs.depthMapping, failure_) &&
                  inputs_.connectRecordedCamera(node_, failure_) && pickFocus();
  // Added even on failure; read() adds its own time to the same figure.
  times_.read += clock.seconds();
  if (!ok) return false;
  const RenderInputs& in = settings_.inputs;
  OptionNames cameraNamed = names();
  // With a camera taken from a file, warnings about the camera name the option that gave the file.
  if (!in.cameraFrom.empty()) cameraNamed.camera = names().cameraFrom;
  setupWarnings_ = setupWarnings(node_, in.kernel.empty() ? std::nullopt : std::optional(in.kernel),
                                 in.camera.has_value(), cameraNamed);
  if (!inputs_.recordedCameraNote().empty()) setupWarnings_.push_back(inputs_.recordedCameraNote());
  for (std::string& unused : unusedColourOptions(settings_.colour, jobColourFiles(inputs_, settings_), names()))
    setupWarnings_.push_back(std::move(unused));
  // The scale must be in the node's context before validate(), which works out the box and
  // channels from it.
  setProxyScale();
  node_.validate(true);
  if (!treeIsHealthy() || !chooseOutputChannels(node_, settings_, channels_, failure_)) return false;
  ChannelSet wanted;
  // The request needs the validated box and the union of the chosen channels, and must precede
  // open().
  for (const NamedChannel& c : channels_) wanted += c.channel;
  node_.request(node_.info().box(), wanted, 1);
  return inputsHaveSelectedChannels(node_, inputs_.deep() != nullptr, failure_) && memory_.fits(failure_);
}

bool RenderJob::render() { return read() && compute() && write(); }

bool RenderJob::read() {
  // Each stage may run on a thread of its own (frames overlap).
  useThreadsOnThisThread(settings_.threads);
  const Stopwatch clock;
  inputs_.readPixels();
  times_.read += clock.seconds();
  // Deep values refused for want of memory are reported as a memory failure, ahead of the tree's
  // own errors.
  if (inputs_.deep() && inputs_.deep()->valuesRefused())
    return fail(RenderFailure::memory, inputs_.deep()->problem());
  // From here on the estimate can count what the pixels revealed, which compute() relies on in its
  // check before opening.
  memory_.pixelsRead();
  if (!treeIsHealthy()) return false;
  inputs_.warnOfNonFiniteValues(node_);
  return true;
}

bool RenderJob::compute() {
  useThreadsOnThisThread(settings_.threads);
  Stopwatch clock;
  // With the depths read the kernels' size is known; they are built next.
  const bool fits = memory_.fits(failure_);
  if (fits) node_.open();
  // Recorded even when the node was not opened, and then covers just the memory check.
  times_.open = clock.seconds();
  if (!fits || !treeIsHealthy()) return false;
  // Read after open(), when the node has found its kernel size.
  largestBlur_ = blurFoundAtOpening();

  clock = Stopwatch();
  {
    // The block ends the bar before anything else is done: its destructor joins the drawing thread
    // and clears the line.
    ProgressBar progress(node_.info().box().h(), settings_.progress, settings_.place);
    result_ = renderRows(node_, channels_, settings_.threads, &progress);
  }
  times_.rows = clock.seconds();
  // Tested before the tree's errors, so a stopped render is reported as interrupted and its
  // partial image does not reach write().
  if (node_.aborted())
    return fail(RenderFailure::interrupted,
                settings_.output.empty() ? "interrupted" : "interrupted: '" + settings_.output + "' not written");
  return treeIsHealthy();
}

bool RenderJob::write() {
  useThreadsOnThisThread(settings_.threads);
  // A job without an output path succeeds here, and its image stays available from result().
  if (settings_.output.empty()) return true;
  const Stopwatch clock;
  const bool written = writeJobOutput(result_, node_, inputs_, settings_, failure_);
  times_.write = clock.seconds();
  return written;
}

// Deep inputs give none even after their pixels are read; memoryEstimate() still answers then.
std::optional<std::uint64_t> RenderJob::footprint() const {
  if (inputs_.deep()) return std::nullopt;
  return memory_.estimate().total;
}

FrameMemory RenderJob::memoryEstimate() const { return memory_.estimate(); }

std::vector<std::string> RenderJob::settingWarnings() const {
  std::vector<std::string> warnings = knobs_.clampNotes();
  warnings.insert(warnings.end(), setupWarnings_.begin(), setupWarnings_.end());
  return warnings;
}

std::vector<std::string> RenderJob::treeWarnings() const { return collectMessages(node_).warnings; }

std::vector<std::string> RenderJob::warnings() const {
  std::vector<std::string> warnings = settingWarnings();
  // Setting warnings come first, and a tree warning with the same text as one already listed is
  // dropped.
  for (const std::string& w : treeWarnings())
    if (std::find(warnings.begin(), warnings.end(), w) == warnings.end()) warnings.push_back(w);
  return warnings;
}

// Before any file is read, so a colour the configuration lacks is the
// argument at fault, not the file.
bool RenderJob::coloursAreKnown() {
  std::string problem = colourProblem(settings_.colour, jobColourFiles(inputs_, settings_), names());
  return problem.empty() || fail(RenderFailure::arguments, std::move(problem));
}

// Runs after the inputs are made, unlike coloursAreKnown(), which needs no reader.
bool RenderJob::outputColourIsKnown() {
  std::string problem = outputColourProblem(settings_.colour, jobColourFiles(inputs_, settings_));
  return problem.empty() || fail(RenderFailure::arguments, std::move(problem));
}

// Checks this job's settings alone, as a list of one frame.
bool RenderJob::outputsAreClear() {
  std::string clash = outputClash({{Frame(), settings_}});
  return clash.empty() || fail(RenderFailure::arguments, std::move(clash));
}

// Focus is picked at full resolution whatever the proxy scale.
bool RenderJob::pickFocus() {
  if (!settings_.focusAt) return true;
  // Messages name the option the user gave: one for file coordinates, the other for the rest.
  const std::string& option = settings_.focusAt->fileCoordinates ? names().focusAtImage : names().focusAt;
  if (!inputs_.image())
    return fail(RenderFailure::arguments,
                option + " needs an input image (" + names().input + ") to read the depth from");
  std::unique_ptr<ImageFileReader> full;
  // Under a proxy scale the job's own reader is not at full size, so a second one at scale 1
  // serves the pick and is freed on return. At scale 1 the job's reader is used directly.
  if (settings_.proxyScale != 1.0) full = inputs_.flatReader(settings_.inputs.image, 1.0);
  ImageFileReader& source = full ? *full : *inputs_.image();
  // The pick reads pixels before the node is validated: the inputs' own need
  // is held against the limit first.
  if (!memory_.fits(failure_)) return false;
  source.open();
  if (!source.problem().empty()) return fail(RenderFailure::file, source.problem());
  FocusPick pick;
  std::string problem;
  if (!focusAt(node_, source.image(), source.displayOrigin(), *settings_.focusAt, option, pick, problem))
    return fail(RenderFailure::arguments, problem);
  // Set on success alone, so focusPick() stays empty after a failed pick.
  focusPick_ = pick;
  return true;
}

void RenderJob::setProxyScale() {
  OutputContext context;
  context.setScale(settings_.proxyScale, settings_.proxyScale);
  node_.setUiContext(context);
}

bool RenderJob::treeIsHealthy() {
  const TreeMessages messages = collectMessages(node_);
  if (messages.error.empty()) return true;
  // An error raised by an operator that reads a file counts as a file failure, any other as the
  // node's.
  return fail(inputs_.readsAFile(messages.failed) ? RenderFailure::file : RenderFailure::node, messages.error);
}

// Other output types give 0 whatever kernel size the node holds.
int RenderJob::blurFoundAtOpening() const {
  const int type = node_.settings.outputType;
  return type == kDefocusedImage || type == kLensBloom ? node_.kernelSize : 0;
}

}  // namespace sorvel
