/*
 * Matches the node's channels with those of the files on its inputs, before rendering. One check
 * settles which output channels are written and under what names, the other refuses a knob that
 * selects a channel its file lacks. Both report through the JobFailure as bad arguments and list
 * the channels that do exist.
 */
#include "render/OutputChannels.h"

#include "io/FileChannels.h"
#include "io/ImageFileReader.h"
#include "node/InputNumbers.h"
#include "node/KnobNames.h"

namespace sorvel {

using namespace DD::Image;

namespace {

std::string channelList(const ChannelSet& channels) {
  std::vector<std::string> names;
  for (Channel z : channels) names.push_back(getName(z));
  return joinNames(names);
}

// Null when nothing is connected or the input is not a file reader; callers then skip the file's
// names and checks.
const ImageFileReader* readerOnInput(Iop& node, int input) {
  return dynamic_cast<const ImageFileReader*>(node.node_input(input));
}

// The inputs are tried in order, image, mattes, then kernel, and the first file to hold the
// channel names it. A channel found in none keeps the host's name.
NamedChannel outputChannel(Iop& node, Channel z) {
  for (int input : {kInputImage, kInputMattes, kInputKernel})
    if (const ImageFileReader* reader = readerOnInput(node, input))
      for (const ImagePlane& p : reader->channelNames())
        if (p.channel == z) return NamedChannel{z, p.name, p.type};
  return NamedChannel{z, getName(z)};
}

bool takesDepthFromDeepBack(bool deep, const Knob& knob, Channel z) {
  return deep && z == Chan_DeepBack && std::string(knob.name()) == ztKnob::depthChannel;
}

}  // namespace

bool chooseOutputChannels(Iop& node, const RenderSettings& settings, std::vector<NamedChannel>& chosen,
                          JobFailure& failure) {
  ChannelSet available = node.channels();
  // A set of all channels has no finite list to write, so RGBA stands in for it.
  if (available.all()) available = Mask_RGBA;
  ChannelSet named;
  for (const std::string& name : settings.channels) {
    const Channel z = findChannel(name);
    if (!available.contains(z))
      return failure.set(RenderFailure::arguments, settings.optionNames.channels + ": the output has no channel '" +
                                                       name + "' (it has " + channelList(available) + ")");
    named += z;
  }
  if (named.empty()) named = available;
  if (named.empty()) return failure.set(RenderFailure::arguments, "the output has no channels to write");
  chosen.clear();
  // The order is that of the channel set, not of the request, and a channel named twice is written
  // once.
  for (Channel z : named) chosen.push_back(outputChannel(node, z));
  return true;
}

bool inputsHaveSelectedChannels(Iop& node, bool deep, JobFailure& failure) {
  for (Knob& knob : node.knobList()) {
    if (knob.storage() != ChannelPtr) continue;
    // A channel knob's value is the channel's number.
    const auto z = static_cast<Channel>(static_cast<int>(knob.get_value()));
    const ImageFileReader* reader = readerOnInput(node, knob.channelInput());
    // Refused is only a channel the node has requested from a file that lacks it. Black selects
    // nothing, and an input without a file reader has no list to check against.
    if (z == Chan_Black || !reader || reader->channels().contains(z) || !reader->requestedChannels().contains(z) ||
        takesDepthFromDeepBack(deep, knob, z))
      continue;
    return failure.set(RenderFailure::arguments, "'" + reader->path() + "' has no channel " + getName(z) + " for \"" +
                                                     knob.label() + "\" (" + knob.name() + "); its channels are " +
                                                     channelList(reader->channels()));
  }
  return true;
}

}  // namespace sorvel
