#include "io/ImageFileReader.h"

#include "host/Thread.h"
#include "io/FileChannels.h"
#include "io/FileProblems.h"
#include "io/FileWindows.h"

namespace sorvel {

using namespace DD::Image;

ImageFileReader::ImageFileReader(std::string path) : Iop(nullptr), path_(std::move(path)) {
  inputs(0);
  readHeader();
}

void ImageFileReader::readHeader() {
  auto in = openImageFile(path_, problem_);
  if (!in) return;
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.deep) {
    problem_ = "'" + path_ + "' is a deep image; a flat image is needed here";
    return;
  }
  image_ = PlanarImage(hostFormat(spec), hostBox(spec));
  origin_ = sorvel::displayOrigin(spec);
  std::vector<std::string> ignored;
  const std::vector<Channel> channels = mapFileChannels(spec.channelnames, false, &ignored);
  for (std::size_t c = 0; c < channels.size(); ++c)
    if (channels[c] != Chan_Black) image_.declarePlane(channels[c], spec.channelnames[c]);
  notes_ = headerNotes(path_, ignored, *in);
}

void ImageFileReader::_validate(bool) {
  info_.format(image_.format());
  info_.setBox(image_.box());
  info_.channels(image_.channels());
  reportFileState(*this, notes_, problem_);
}

void ImageFileReader::_open() {
  if (!pixelsRead_ && problem_.empty()) readPixels();
  pixelsRead_ = true;
  if (!problem_.empty()) error("%s", problem_.c_str());
}

namespace {

// Whether the last line (or tile) of the file reads: a header claiming far
// more pixels than the file holds fails there, before memory for all of
// them is taken.
bool lastBlockReads(OIIO::ImageInput& in) {
  const OIIO::ImageSpec& spec = in.spec();
  const int last = spec.y + spec.height - 1;
  if (spec.tile_width > 0 && spec.tile_height > 0) {
    std::vector<float> tile(static_cast<std::size_t>(spec.tile_width) * spec.tile_height * spec.nchannels);
    const int tileY = spec.y + (spec.height - 1) / spec.tile_height * spec.tile_height;
    return in.read_tile(spec.x, tileY, spec.z, OIIO::TypeDesc::FLOAT, tile.data());
  }
  std::vector<float> line(static_cast<std::size_t>(spec.width) * spec.nchannels);
  return in.read_scanline(last, spec.z, OIIO::TypeDesc::FLOAT, line.data());
}

}  // namespace

void ImageFileReader::readPixels() {
  auto in = openImageFile(path_, problem_);
  if (!in) return;
  const OIIO::ImageSpec& spec = in->spec();
  const int nch = spec.nchannels;
  if (!lastBlockReads(*in)) {
    problem_ = unreadablePixels(path_, in->geterror());
    return;
  }
  std::vector<float> pixels(static_cast<std::size_t>(spec.width) * spec.height * nch);
  if (!in->read_image(0, 0, 0, nch, OIIO::TypeDesc::FLOAT, pixels.data())) {
    problem_ = unreadablePixels(path_, in->geterror());
    return;
  }
  // Keep the planes' channels, refill their values from the file.
  PlanarImage image(image_.format(), image_.box());
  std::vector<int> fileChannel;
  for (const ImagePlane& p : image_.planes()) {
    image.addPlane(p.channel, p.name);
    for (int c = 0; c < nch; ++c)
      if (spec.channelnames[c] == p.name) fileChannel.push_back(c);
  }
  const Box box = image.box();
  parallelFor(box.y(), box.t(), Thread::numCPUs, [&](int y) {
    const float* src = pixels.data() + static_cast<std::size_t>(fileRow(spec, y) - spec.y) * spec.width * nch;
    for (std::size_t p = 0; p < fileChannel.size(); ++p) {
      float* dst = image.row(p, y) + box.x();
      for (int i = 0; i < box.w(); ++i) dst[i] = src[static_cast<std::size_t>(i) * nch + fileChannel[p]];
    }
  });
  image_ = std::move(image);
}

void ImageFileReader::engine(int y, int x, int r, const ChannelSet& channels, Row& out) {
  image_.copyRow(y, x, r, channels, out);
}

}  // namespace sorvel
