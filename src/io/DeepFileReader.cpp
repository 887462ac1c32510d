/*
 * Serves one deep part of an image file as a deep operator without inputs. The constructor reads
 * just the header, which settles the part, the channel mapping and the deep info; opening the
 * operator then loads the part's samples, once, and the engine answers from memory. A failure at
 * either stage is kept in problem_, which validating and opening report and which makes the engine
 * refuse.
 */
#include "io/DeepFileReader.h"

#include <algorithm>
#include <cmath>

#include "io/FileChannels.h"
#include "io/FileProblems.h"
#include "io/FileWindows.h"
#include "io/FlatFileLayout.h"

namespace sorvel {

using namespace DD::Image;

DeepFileReader::DeepFileReader(std::string path, const std::string& view) : DeepOp(nullptr), path_(std::move(path)) {
  inputs(0);
  readHeader(view);
}

// Each early return leaves problem_ set and deepInfo_ unfilled, so the info counts only when there
// is no problem.
void DeepFileReader::readHeader(const std::string& view) {
  auto in = openImageFile(path_, problem_);
  if (!in) return;
  partNumber_ = deepPartOfView(in->header(), path_, view, problem_);
  if (partNumber_ < 0) return;
  part_ = in->header().parts[partNumber_];
  std::vector<std::string> ignored;
  const std::vector<std::string> names = part_.channelNames();
  channelOfFile_ = mapFileChannels(names, true, &ignored);
  for (std::size_t c = 0; c < channelOfFile_.size(); ++c) {
    if (channelOfFile_[c] == Chan_DeepFront) frontChannel_ = static_cast<int>(c);
    if (channelOfFile_[c] == Chan_DeepBack) backChannel_ = static_cast<int>(c);
  }
  if (frontChannel_ < 0) {
    problem_ = "'" + path_ + "' has no depth channel Z (its channels: " + joinNames(names) + ")";
    return;
  }
  notes_ = headerNotes(path_, ignored, in->header(), part_.view,
                       "the first deep part" + (part_.name.empty() ? std::string() : " ('" + part_.name + "')"));

  // Back depth is offered even when the file lacks it; fileChannelsOf then fills it from the
  // front.
  ChannelSet channels{Chan_DeepFront, Chan_DeepBack};
  for (Channel z : channelOfFile_) channels += z;
  deepInfo_.format(hostFormat(part_.windows));
  deepInfo_.box(hostBox(part_.windows));
  deepInfo_.channels(channels);
}

void DeepFileReader::_validate(bool) {
  reportFileState(*this, notes_, problem_);
}

void DeepFileReader::_open() {
  if (!samplesRead_ && problem_.empty()) readSamples();
  // Set after a failure too, so a bad file is not read again at the next open; its kept problem is
  // reported instead.
  samplesRead_ = true;
  if (!problem_.empty()) error("%s", problem_.c_str());
}

void DeepFileReader::readSamples() {
  auto in = openImageFile(path_, problem_);
  if (!in) return;
  // Passes the byte figures to the caller's check, if there is one. A non-empty answer is a
  // refusal, remembered so that its text is kept as it stands and not reported as unreadable
  // pixels.
  const DeepReadCheck check = [this](const DeepReadBytes& bytes) {
    readBytes_ = bytes;
    std::string refusal = check_ ? check_(bytes) : std::string();
    valuesRefused_ = !refusal.empty();
    return refusal;
  };
  std::string why;
  if (!in->readDeepPart(partNumber_, samples_, check, why)) {
    problem_ = valuesRefused_ ? why : unreadablePixels(path_, why);
    // Drops whatever a failed read had already filled in.
    samples_ = DeepSamples{};
  }
}

// Gives, for each channel position of the plane, the file channel to read, or -1 for one the file
// lacks, which reads as 0. Without a back channel its slot points at the front, so samples have no
// thickness.
std::vector<int> DeepFileReader::fileChannelsOf(const ChannelMap& map) const {
  std::vector<int> slots(map.size(), -1);
  for (std::size_t c = 0; c < channelOfFile_.size(); ++c)
    if (map.contains(channelOfFile_[c])) slots[map.chanNo(channelOfFile_[c])] = static_cast<int>(c);
  if (backChannel_ < 0 && map.contains(Chan_DeepBack)) slots[map.chanNo(Chan_DeepBack)] = frontChannel_;
  return slots;
}

void DeepFileReader::addPixel(int y, int x, const std::vector<int>& fileChannels, DeepOutPixel& samples,
                              DeepPlane& plane) const {
  samples.clear();
  const FileRect& data = part_.windows.data;
  const int fileY = fileRow(part_.windows, y), fileX = fileColumn(part_.windows, x);
  // Outside the data window the pixel stays empty but is still added, because the plane takes its
  // pixels in sequence and a skipped one would shift those after it.
  if (fileX >= data.x && fileX < data.x + data.width && fileY >= data.y && fileY < data.y + data.height) {
    const std::int64_t pixel = static_cast<std::int64_t>(fileY - data.y) * data.width + (fileX - data.x);
    const int count = static_cast<int>(samples_.samples(pixel));
    for (int s = 0; s < count; ++s)
      for (int c : fileChannels) samples.push_back(c < 0 ? 0.0f : samples_.value(pixel, c, s));
  }
  plane.addPixel(samples);
}

bool DeepFileReader::doDeepEngine(const Box& box, const ChannelSet&, DeepPlane& plane) {
  // Samples exist only after _open, so a request before it fails rather than giving an empty
  // plane.
  if (!problem_.empty() || !samplesRead_) return false;
  const std::vector<int> fileChannels = fileChannelsOf(plane.channelMap());
  DeepOutPixel samples;
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) addPixel(y, x, fileChannels, samples, plane);
  return true;
}

// Counts a pixel once however many of its values are infinite or NaN, looking just at file
// channels mapped into the given set. The samples must have been read first.
long DeepFileReader::pixelsWithNonFiniteValues(const ChannelSet& channels) const {
  std::vector<const std::vector<float>*> read;
  for (std::size_t c = 0; c < channelOfFile_.size(); ++c)
    if (channels.contains(channelOfFile_[c])) read.push_back(&samples_.channels[c]);
  long count = 0;
  for (std::int64_t p = 0; p < samples_.pixels(); ++p) {
    const std::size_t first = samples_.firsts[p], end = first + samples_.samples(p);
    bool finite = true;
    for (const std::vector<float>* values : read)
      for (std::size_t s = first; s < end && finite; ++s) finite = std::isfinite((*values)[s]);
    count += finite ? 0 : 1;
  }
  return count;
}

}  // namespace sorvel
