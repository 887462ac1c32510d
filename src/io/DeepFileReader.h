#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/DeepOp.h"
#include "io/DeepSamples.h"
#include "io/FileHeader.h"
#include "io/FileWindows.h"

namespace sorvel {

// A deep image file (scanline or tiled) as a deep operator. The header is read
// when the reader is made; the samples are read whole, once, when it is first
// opened. Z is the deep front and ZBack the deep back (the front when the file
// has no ZBack); samples come out in the order the file stores them, and the
// host's plane sorts them. Of a file with several parts the first deep part
// of `view` is read (empty: the file's default view; a stereo file holds a
// deep part for each view).
class DeepFileReader : public DD::Image::DeepOp {
 public:
  explicit DeepFileReader(std::string path, const std::string& view = {});
  const char* Class() const override { return "DeepRead"; }

  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }
  // Where the file's display window starts; the host's format starts at (0, 0).
  DisplayOrigin displayOrigin() const { return sorvel::displayOrigin(part_.windows); }
  // Pixels of the data window, the bytes each sample takes once read (every
  // channel held as float), and the samples read (0 until opened): what the
  // samples take.
  std::uint64_t pixelCount() const {
    return static_cast<std::uint64_t>(part_.windows.data.width) * static_cast<std::uint64_t>(part_.windows.data.height);
  }
  std::uint64_t bytesPerSample() const { return sizeof(float) * part_.channels.size(); }
  int channelCount() const { return static_cast<int>(part_.channels.size()); }
  // The samples, and what the file library's buffers take while their values
  // are read: 0 until the sample counts are read.
  const DeepReadBytes& readBytes() const { return readBytes_; }
  // Asked once the sample counts are read, before memory for the values is
  // taken: a reason it gives stops the reading and becomes the problem.
  void checkBeforeValues(DeepReadCheck check) { check_ = std::move(check); }
  // Whether that check stopped the reading.
  bool valuesRefused() const { return valuesRefused_; }
  // Pixels with a NaN or an infinity in `channels` of any of their samples,
  // once opened.
  long pixelsWithNonFiniteValues(const DD::Image::ChannelSet& channels) const;
  // The attributes of the part read.
  const FileMetadata& metadata() const { return part_.attributes; }

 protected:
  void _validate(bool for_real) override;
  void _open() override;
  bool doDeepEngine(const DD::Image::Box& box, const DD::Image::ChannelSet& channels,
                    DD::Image::DeepPlane& plane) override;

 private:
  void readHeader(const std::string& view);
  void readSamples();
  // For each slot of the plane's channel map, the file channel it reads, or -1.
  std::vector<int> fileChannelsOf(const DD::Image::ChannelMap& map) const;
  void addPixel(int y, int x, const std::vector<int>& fileChannels, DD::Image::DeepOutPixel& samples,
                DD::Image::DeepPlane& plane) const;

  std::string path_;
  std::string problem_;
  std::vector<std::string> notes_;
  int partNumber_ = 0;  // the part read
  PartHeader part_;
  std::vector<DD::Image::Channel> channelOfFile_;  // host channel of each file channel
  int frontChannel_ = -1;                         // file index of Z
  int backChannel_ = -1;                          // file index of ZBack, -1 when absent
  DeepSamples samples_;
  bool samplesRead_ = false;
  DeepReadBytes readBytes_;
  DeepReadCheck check_;
  bool valuesRefused_ = false;
};

}  // namespace sorvel
