#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Iop.h"
#include "io/FileWindows.h"
#include "io/FlatFileLayout.h"
#include "io/ImageLibrary.h"
#include "io/PlanarImage.h"

namespace sorvel {

// How a flat file is read: which view of a multi-part file (empty: its
// default view), at what proxy scale (1: full resolution) and how its
// colour becomes scene-linear (formats other than EXR).
struct FlatReadOptions {
  std::string view;
  double proxyScale = 1.0;
  ReadColour colour;
};

// How a depth file's values become depths: each value as read (an integer
// file's as the image library gives them, 0 to 1) times `scale` plus
// `offset`; a pixel whose value is `none` has no depth and reads infinitely
// far.
struct DepthMapping {
  double scale = 1.0;
  double offset = 0.0;
  std::optional<double> none;

  bool changesValues() const { return scale != 1.0 || offset != 0.0 || none.has_value(); }
};

// What reading a flat file takes: the pixels kept once read, and the most
// the reading holds besides them for a moment (the library's buffer of a
// part, the full resolution before a proxy resize, a depth file's image).
struct FlatReadBytes {
  std::uint64_t kept = 0;
  std::uint64_t whileReading = 0;
};

// A flat image file as an image operator. The header is read when the reader
// is made (format, box, channels); the pixels are read whole, once, when the
// operator is first opened, and then served by row. A multi-part file is read
// as one image: the parts of one view merged (see FlatFileLayout).
class ImageFileReader : public DD::Image::Iop {
 public:
  explicit ImageFileReader(std::string path, FlatReadOptions options = {});
  ~ImageFileReader() override;
  const char* Class() const override { return "Read"; }

  // Takes the depth channel Z from another file: its channel `channel`
  // (empty: Z), read with the same view and proxy scale. The files' formats
  // must match; each repeats its own edges beyond its box. False (and the
  // problem set) when the file or channel cannot be used.
  bool takeDepthFrom(const std::string& path, const std::string& channel, const DepthMapping& mapping = {});

  const std::string& path() const { return path_; }
  // Why the header could not be read; empty when it could.
  const std::string& problem() const { return problem_; }
  // Whether that is a depth file without the channel asked of it: a wrong
  // argument more than a bad file.
  bool lacksDepthChannel() const { return lacksDepthChannel_; }
  // Where the file's display window starts; the host's format starts at (0, 0).
  const DisplayOrigin& displayOrigin() const { return origin_; }
  // The file's name of each channel the image has, and its stored type.
  const std::vector<ImagePlane>& channelNames() const { return image_.planes(); }
  // The file's attributes (of the first part read) and the view read.
  const FileMetadata& metadata() const { return layout_.metadata; }
  const std::string& view() const { return layout_.view; }
  // The colour space its colour is turned scene-linear from; empty when it
  // is read as stored (an EXR, a linear file).
  const std::string& colourSpace() const { return colourSpace_; }
  // From the header, before any pixel is read.
  FlatReadBytes readBytes() const;
  // The image as read; empty planes until the operator is opened.
  const PlanarImage& image() const { return image_; }

  void engine(int y, int x, int r, const DD::Image::ChannelSet& channels, DD::Image::Row& out) override;
  // Once the pixels are read, the rows are lent in place.
  const float* lentRow(int y, DD::Image::Channel z) const override { return image_.channelRow(z, y); }

 protected:
  void _validate(bool for_real) override;
  void _open() override;

 private:
  void readHeader();
  bool colourIsKnown();
  void declareImage();
  void readPixels();
  // The file's pixels at full resolution, the depth file's channel put in.
  bool readFullImage(PlanarImage& image);

  std::string path_;
  FlatReadOptions options_;
  std::string problem_;
  bool lacksDepthChannel_ = false;
  std::vector<std::string> notes_;  // warnings found with the header
  FlatFileLayout layout_;
  std::unique_ptr<ImageFileReader> depthFile_;
  std::string depthName_;  // the depth file's channel taken as Z
  DepthMapping depthMapping_;
  SampleType depthType_ = SampleType::Float;
  PlanarImage image_;
  DisplayOrigin origin_;
  std::string colourSpace_;
  bool pixelsRead_ = false;
};

}  // namespace sorvel
