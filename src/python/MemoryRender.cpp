/*
 * Renders one frame from images held in memory. renderInMemory makes a node, lends it the inputs
 * through ConnectedInputs, sets the knobs and then takes the node through validate, request, open
 * and rendering, in that order. The host leaves its errors as messages on the node, so stopOnError
 * looks for them between the steps and turns them into exceptions. Warnings from the stages gather
 * in one list of the result.
 */
#include "python/MemoryRender.h"

#include "render/NodeInstance.h"
#include "io/PlanarImageOp.h"
#include "node/InputNumbers.h"
#include "python/FileOptions.h"
#include "python/RenderErrors.h"
#include "python/Warnings.h"
#include "render/NonFiniteColour.h"
#include "render/RenderDriver.h"
#include "render/SetupWarnings.h"

namespace sorvel::python {

using namespace DD::Image;

namespace {

constexpr Channel kRgba[] = {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha};

// Input 0 when only a deep image is given: black, with the channels the deep
// colour is defocused into.
PlanarImage blackImageFor(const DeepOp& deep) {
  PlanarImage black(deep.deepInfo().format(), deep.deepInfo().box());
  for (Channel z : kRgba) black.addPlane(z, getName(z));
  return black;
}

// The pixels are moved out, not copied, so the caller's image is used up. An absent image gives a
// null operator, which the loops over operators() skip.
std::unique_ptr<PlanarImageOp> imageOp(std::optional<PlanarImage>& image) {
  return image ? std::make_unique<PlanarImageOp>(std::move(*image)) : nullptr;
}

// The operators of the inputs, connected to the node while it lives.
class ConnectedInputs {
 public:
  ConnectedInputs(Iop& node, MemoryInputs& inputs)
      : node_(node), deep_(std::move(inputs.deep)), imageGiven_(inputs.image.has_value()) {
    if (!inputs.image && deep_) inputs.image = blackImageFor(*deep_);
    image_ = imageOp(inputs.image);
    kernel_ = imageOp(inputs.kernel);
    mattes_ = imageOp(inputs.mattes);
    if (inputs.camera) camera_ = std::make_unique<ValueCamera>(*inputs.camera);
    for (const auto& [input, op] : operators())
      if (op && !node_.connect(input, op)) throw NodeProblem(std::string("input ") + std::to_string(input) +
                                                             " does not accept a " + op->Class());
  }
  // This body runs before the members are destroyed, so the node lets go of its inputs while their
  // operators still exist.
  ~ConnectedInputs() {
    for (int i = 0; i < node_.inputs(); ++i) node_.connect(i, nullptr);
  }
  ConnectedInputs(const ConnectedInputs&) = delete;
  ConnectedInputs& operator=(const ConnectedInputs&) = delete;

  void open() {
    for (const auto& entry : operators())
      if (entry.second) entry.second->open();
  }

  // Of input 0's image given in memory, once the node is validated.
  long pixelsWithNonFiniteColour() const {
    // The flag is tested first because image_ is null when neither an image nor a deep image was
    // given.
    return imageGiven_ ? sorvel::pixelsWithNonFiniteColour(node_, image_->image()) : 0;
  }

 private:
  // One table pairs each input number with its operator, so connecting and opening cover the same
  // inputs. Entries may be null. The pointers are borrowed; the members below own the operators.
  std::vector<std::pair<int, Op*>> operators() const {
    return {{kInputImage, image_.get()}, {kInputKernel, kernel_.get()}, {kInputCamera, camera_.get()},
            {kInputDeep, deep_.get()}, {kInputMattes, mattes_.get()}};
  }

  // Held by reference, so the node must outlive this object.
  Iop& node_;
  std::unique_ptr<DeepOp> deep_;
  bool imageGiven_;
  std::unique_ptr<PlanarImageOp> image_, kernel_, mattes_;
  std::unique_ptr<ValueCamera> camera_;
};

void stopOnError(const Op& node) {
  const TreeMessages messages = collectMessages(node);
  if (!messages.error.empty()) throw NodeProblem(messages.error);
}

}  // namespace

std::vector<NamedChannel> imageChannels(const MemoryInputs& inputs) {
  std::vector<NamedChannel> channels;
  if (!inputs.image)
    for (Channel z : kRgba) channels.push_back(NamedChannel{z, getName(z)});
  else
    for (const ImagePlane& p : inputs.image->planes()) channels.push_back(NamedChannel{p.channel, p.name});
  return channels;
}

MemoryResult renderInMemory(MemoryInputs inputs, const std::vector<KnobText>& knobs,
                            const std::vector<NamedChannel>& channels, unsigned threads) {
  std::string problem;
  auto instance = NodeInstance::make(problem);
  if (!instance) throw NodeProblem(problem);
  Iop& node = instance->op();
  const bool kernel = inputs.kernel.has_value(), camera = inputs.camera.has_value();
  // Declared after the instance and so destroyed before it, on an exception as well: the inputs
  // are disconnected from a node that still exists.
  ConnectedInputs connected(node, inputs);
  MemoryResult result;
  // Knobs are set before validate, so that the node works out its box and channels from the new
  // values.
  result.warnings = applyKnobs(node, knobs);
  useThreads(threads);
  node.validate(true);
  stopOnError(node);
  addOnce(result.warnings, setupWarnings(node, kernel ? std::optional<std::string>("") : std::nullopt, camera,
                                         pythonOptionNames()));
  if (const long count = connected.pixelsWithNonFiniteColour())
    addOnce(result.warnings, {nonFiniteColourWarning(count, "rgba")});
  ChannelSet wanted;
  for (const NamedChannel& c : channels) wanted += c.channel;
  // The request covers the node's whole output box, which is known only once validate has run.
  node.request(node.info().box(), wanted, 1);
  // The inputs are opened before the node, and their errors are checked first, so the node does
  // not open on an input that failed.
  connected.open();
  stopOnError(node);
  node.open();
  stopOnError(node);
  result.image = renderRows(node, channels, threads);
  // An error left while the rows were rendered shows only here; the image is then dropped and not
  // returned half right.
  stopOnError(node);
  addOnce(result.warnings, collectMessages(node).warnings);
  return result;
}

}  // namespace sorvel::python
