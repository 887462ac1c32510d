#include "render/RenderJob.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "io/ExrWriter.h"
#include "io/FileChannels.h"
#include "node/InputNumbers.h"
#include "render/KnobSettings.h"

namespace sorvel {

using namespace DD::Image;

namespace {

class Stopwatch {
 public:
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec) && !ec;
}

std::string channelList(const ChannelSet& channels) {
  std::vector<std::string> names;
  for (Channel z : channels) names.push_back(getName(z));
  return joinNames(names);
}

template <class Reader>
std::unique_ptr<Reader> readerFor(const std::string& path) {
  return path.empty() ? nullptr : std::make_unique<Reader>(path);
}

}  // namespace

RenderJob::RenderJob(Iop& node, RenderSettings settings) : node_(node), settings_(std::move(settings)) {}

RenderJob::~RenderJob() {
  BlackIop* black = blackInput();
  for (int i = 0; i < node_.inputs(); ++i) node_.connect(i, nullptr);
  // The host's black image serves every empty input after this job.
  if (black) black->setInfo(Format(), Box(), ChannelSet());
}

BlackIop* RenderJob::blackInput() const {
  return !image_ && deep_ ? dynamic_cast<BlackIop*>(node_.input(kInputImage)) : nullptr;
}

bool RenderJob::prepare() {
  useThreads(settings_.threads);
  const Stopwatch clock;
  const bool ok = outputIsNoInput() && makeReaders() && connectInputs() && setKnobs();
  times_.read += clock.seconds();
  if (!ok) return false;
  node_.validate(true);
  if (!treeIsHealthy() || !chooseChannels()) return false;
  ChannelSet wanted;
  for (const NamedChannel& c : channels_) wanted += c.channel;
  node_.request(node_.info().box(), wanted, 1);
  return inputsHaveSelectedChannels();
}

bool RenderJob::render() {
  Stopwatch clock;
  for (Op* reader : std::initializer_list<Op*>{image_.get(), kernel_.get(), deep_.get(), mattes_.get()})
    if (reader) reader->open();
  times_.read += clock.seconds();
  if (!treeIsHealthy()) return false;

  clock = Stopwatch();
  node_.open();
  times_.open = clock.seconds();
  if (!treeIsHealthy()) return false;

  clock = Stopwatch();
  {
    ProgressBar progress(node_.info().box().h(), settings_.progress);
    result_ = renderRows(node_, channels_, settings_.threads, &progress);
  }
  times_.rows = clock.seconds();
  if (!treeIsHealthy()) return false;

  if (settings_.output.empty()) return true;
  clock = Stopwatch();
  const bool written = writeExr(settings_.output, result_, settings_.compression, problem_);
  times_.write = clock.seconds();
  return written;
}

std::vector<std::string> RenderJob::warnings() const { return collectMessages(node_).warnings; }

std::vector<std::string> RenderJob::inputPaths() const {
  const RenderInputs& in = settings_.inputs;
  std::vector<std::string> paths;
  for (const std::string* p : {&in.image, &in.kernel, &in.deep, &in.mattes})
    if (!p->empty()) paths.push_back(*p);
  return paths;
}

bool RenderJob::outputIsNoInput() {
  if (settings_.output.empty()) return true;
  for (const std::string& input : inputPaths()) {
    if (sameFile(settings_.output, input)) {
      problem_ = "the output '" + settings_.output + "' is the input '" + input + "'; choose another output file";
      return false;
    }
  }
  return true;
}

bool RenderJob::makeReaders() {
  const RenderInputs& in = settings_.inputs;
  if (in.image.empty() && in.deep.empty()) {
    problem_ = "nothing to render: give an input image (or a deep input)";
    return false;
  }
  image_ = readerFor<ImageFileReader>(in.image);
  kernel_ = readerFor<ImageFileReader>(in.kernel);
  mattes_ = readerFor<ImageFileReader>(in.mattes);
  deep_ = readerFor<DeepFileReader>(in.deep);
  if (in.camera) camera_ = std::make_unique<ValueCamera>(*in.camera);
  for (const ImageFileReader* r : {image_.get(), kernel_.get(), mattes_.get()}) {
    if (r && !r->problem().empty()) {
      problem_ = r->problem();
      return false;
    }
  }
  if (deep_ && !deep_->problem().empty()) {
    problem_ = deep_->problem();
    return false;
  }
  return true;
}

bool RenderJob::connect(int input, Op* op) {
  if (!op) return true;
  if (input < node_.inputs() && node_.connect(input, op)) return true;
  char label[256] = "";
  const char* name = input < node_.inputs() ? node_.input_label(input, label) : "";
  problem_ = std::string(node_.Class()) + " input " + std::to_string(input) +
             (name && *name ? std::string(" \"") + name + "\"" : std::string()) + " does not accept a " + op->Class();
  return false;
}

bool RenderJob::connectInputs() {
  if (!connect(kInputImage, image_.get()) || !connect(kInputKernel, kernel_.get()) ||
      !connect(kInputCamera, camera_.get()) || !connect(kInputDeep, deep_.get()) ||
      !connect(kInputMattes, mattes_.get()))
    return false;
  // Without an image, input 0 reads black in the deep image's format and
  // box, with the channels the deep colour is defocused into.
  if (BlackIop* black = blackInput())
    black->setInfo(deep_->deepInfo().format(), deep_->deepInfo().box(), Mask_RGBA);
  return true;
}

bool RenderJob::setKnobs() {
  for (const std::string& assignment : settings_.knobSettings)
    if (!applyKnobSetting(node_, assignment, problem_)) return false;
  return true;
}

bool RenderJob::treeIsHealthy() {
  const TreeMessages messages = collectMessages(node_);
  if (messages.error.empty()) return true;
  problem_ = messages.error;
  return false;
}

const ImageFileReader* RenderJob::readerOnInput(int input) const {
  return dynamic_cast<const ImageFileReader*>(node_.node_input(input));
}

std::string RenderJob::outputName(Channel z) const {
  for (int input : {kInputImage, kInputMattes, kInputKernel})
    if (const ImageFileReader* reader = readerOnInput(input))
      for (const ImagePlane& p : reader->channelNames())
        if (p.channel == z) return p.name;
  return getName(z);
}

bool RenderJob::chooseChannels() {
  ChannelSet available = node_.channels();
  if (available.all()) available = Mask_RGBA;
  ChannelSet chosen;
  for (const std::string& name : settings_.channels) {
    const Channel z = findChannel(name);
    if (!available.contains(z)) {
      problem_ = "--channels: the output has no channel '" + name + "' (it has " + channelList(available) + ")";
      return false;
    }
    chosen += z;
  }
  if (chosen.empty()) chosen = available;
  if (chosen.empty()) {
    problem_ = "the output has no channels to write";
    return false;
  }
  channels_.clear();
  for (Channel z : chosen) channels_.push_back(NamedChannel{z, outputName(z)});
  return true;
}

bool RenderJob::inputsHaveSelectedChannels() {
  for (Knob& knob : node_.knobList()) {
    if (knob.storage() != ChannelPtr) continue;
    const auto z = static_cast<Channel>(static_cast<int>(knob.get_value()));
    const ImageFileReader* reader = readerOnInput(knob.channelInput());
    if (z == Chan_Black || !reader || reader->channels().contains(z) || !reader->requestedChannels().contains(z))
      continue;
    problem_ = "'" + reader->path() + "' has no channel " + getName(z) + " for \"" + knob.label() + "\" (" +
               knob.name() + "); its channels are " + channelList(reader->channels());
    return false;
  }
  return true;
}

}  // namespace sorvel
