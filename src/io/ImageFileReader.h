#pragma once

#include <string>
#include <vector>

#include "host/Iop.h"
#include "io/FileWindows.h"
#include "io/PlanarImage.h"

namespace sorvel {

// A flat image file as an image operator. The header is read when the reader
// is made (format, box, channels); the pixels are read whole, once, when the
// operator is first opened, and then served by row.
class ImageFileReader : public DD::Image::Iop {
 public:
  explicit ImageFileReader(std::string path);
  const char* Class() const override { return "Read"; }

  const std::string& path() const { return path_; }
  // Why the header could not be read; empty when it could.
  const std::string& problem() const { return problem_; }
  // Where the file's display window starts; the host's format starts at (0, 0).
  const DisplayOrigin& displayOrigin() const { return origin_; }
  // The file's name of each channel the image has.
  const std::vector<ImagePlane>& channelNames() const { return image_.planes(); }

  void engine(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out) override;
  // Once the pixels are read, the rows are lent in place.
  const float* lentRow(int y, DD::Image::Channel z) const override { return image_.channelRow(z, y); }

 protected:
  void _validate(bool for_real) override;
  void _open() override;

 private:
  void readHeader();
  void readPixels();

  std::string path_;
  std::string problem_;
  std::vector<std::string> notes_;  // warnings found with the header
  PlanarImage image_;
  DisplayOrigin origin_;
  bool pixelsRead_ = false;
};

}  // namespace sorvel
