#include "io/DeepFileReader.h"

#include "io/FileChannels.h"
#include "io/FileProblems.h"
#include "io/FileWindows.h"

namespace sorvel {

using namespace DD::Image;

DeepFileReader::DeepFileReader(std::string path) : DeepOp(nullptr), path_(std::move(path)) {
  inputs(0);
  readHeader();
}

void DeepFileReader::readHeader() {
  auto in = openImageFile(path_, problem_);
  if (!in) return;
  if (!seekFirstDeepPart(*in)) {
    problem_ = "'" + path_ + "' is a flat image; a deep image is needed here";
    return;
  }
  spec_ = in->spec();
  std::vector<std::string> ignored;
  channelOfFile_ = mapFileChannels(spec_.channelnames, true, &ignored);
  for (std::size_t c = 0; c < channelOfFile_.size(); ++c) {
    if (channelOfFile_[c] == Chan_DeepFront) frontChannel_ = static_cast<int>(c);
    if (channelOfFile_[c] == Chan_DeepBack) backChannel_ = static_cast<int>(c);
  }
  if (frontChannel_ < 0) {
    problem_ = "'" + path_ + "' has no depth channel Z (its channels: " + joinNames(spec_.channelnames) + ")";
    return;
  }
  const std::string partName = spec_.get_string_attribute("name");
  notes_ = headerNotes(path_, ignored, *in,
                       "the first deep part" + (partName.empty() ? std::string() : " ('" + partName + "')"));

  ChannelSet channels{Chan_DeepFront, Chan_DeepBack};
  for (Channel z : channelOfFile_) channels += z;
  deepInfo_.format(hostFormat(spec_));
  deepInfo_.box(hostBox(spec_));
  deepInfo_.channels(channels);
}

bool DeepFileReader::seekFirstDeepPart(OIIO::ImageInput& in) {
  for (part_ = 0; in.seek_subimage(part_, 0); ++part_)
    if (in.spec().deep) return true;
  (void)in.geterror();  // the failed seek past the last part is no error
  return false;
}

void DeepFileReader::_validate(bool) {
  reportFileState(*this, notes_, problem_);
}

void DeepFileReader::_open() {
  if (!samplesRead_ && problem_.empty()) readSamples();
  samplesRead_ = true;
  if (!problem_.empty()) error("%s", problem_.c_str());
}

void DeepFileReader::readSamples() {
  auto in = openImageFile(path_, problem_);
  if (!in) return;
  if (!in->read_native_deep_image(part_, 0, samples_)) {
    problem_ = unreadablePixels(path_, in->geterror());
    samples_.free();
  }
}

std::uint64_t DeepFileReader::bytesPerSample() const {
  std::uint64_t bytes = 0;
  for (int c = 0; c < spec_.nchannels; ++c) bytes += spec_.channelformat(c).size();
  return bytes;
}

std::uint64_t DeepFileReader::sampleCount() const {
  std::uint64_t total = 0;
  if (!samplesRead_ || samples_.pixels() == 0) return 0;
  for (unsigned count : samples_.all_samples()) total += count;
  return total;
}

std::vector<int> DeepFileReader::fileChannelsOf(const ChannelMap& map) const {
  std::vector<int> slots(map.size(), -1);
  for (std::size_t c = 0; c < channelOfFile_.size(); ++c)
    if (map.contains(channelOfFile_[c])) slots[map.chanNo(channelOfFile_[c])] = static_cast<int>(c);
  if (backChannel_ < 0 && map.contains(Chan_DeepBack)) slots[map.chanNo(Chan_DeepBack)] = frontChannel_;
  return slots;
}

float DeepFileReader::sampleValue(std::int64_t pixel, int fileChannel, int sample) const {
  // Integer channels (object ids) keep their numbers instead of a 0..1 scaling.
  if (samples_.channeltype(fileChannel) == OIIO::TypeDesc::UINT32)
    return static_cast<float>(samples_.deep_value_uint(pixel, fileChannel, sample));
  return samples_.deep_value(pixel, fileChannel, sample);
}

void DeepFileReader::addPixel(int y, int x, const std::vector<int>& fileChannels, DeepOutPixel& samples,
                              DeepPlane& plane) const {
  samples.clear();
  const int fileY = fileRow(spec_, y), fileX = fileColumn(spec_, x);
  if (fileX >= spec_.x && fileX < spec_.x + spec_.width && fileY >= spec_.y && fileY < spec_.y + spec_.height) {
    const std::int64_t pixel = static_cast<std::int64_t>(fileY - spec_.y) * spec_.width + (fileX - spec_.x);
    const int count = static_cast<int>(samples_.samples(pixel));
    for (int s = 0; s < count; ++s)
      for (int c : fileChannels) samples.push_back(c < 0 ? 0.0f : sampleValue(pixel, c, s));
  }
  plane.addPixel(samples);
}

bool DeepFileReader::doDeepEngine(const Box& box, const ChannelSet&, DeepPlane& plane) {
  if (!problem_.empty() || !samplesRead_) return false;
  const std::vector<int> fileChannels = fileChannelsOf(plane.channelMap());
  DeepOutPixel samples;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) addPixel(y, x, fileChannels, samples, plane);
  return true;
}

}  // namespace sorvel
