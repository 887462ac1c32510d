/*
 * Turns an image file into an operator in two stages: construction reads the header and declares
 * the planes, and the first open reads the pixels. takeDepthFrom belongs between the two, because
 * it declares the image again and pixels are read only once. Reading goes from _open through
 * readPixels to readFullImage, which merges and maps a second file's depth at full resolution
 * before a proxy resize. `problem_` is shared by all stages: once set, no pixels are read, and
 * _validate and _open report it.
 */
#include "io/ImageFileReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "host/Thread.h"
#include "io/ExrFile.h"
#include "io/FileChannels.h"
#include "io/FileProblems.h"
#include "io/FileWindows.h"
#include "io/ProxyResize.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// The image over `box` (its own box within it), edges repeated beyond its own
// box, with `depth`'s channel `name` (also repeating its edges) as Z: in
// place of the image's Z, or added after its channels.
PlanarImage withDepth(const PlanarImage& image, const PlanarImage& depth, const std::string& name, const Box& box) {
  // `name` must be among the depth image's planes, since the pointer found is used unchecked;
  // takeDepthFrom has verified that beforehand. `from` holds one source per merged plane in the
  // same order, so index p serves both.
  PlanarImage merged(image.format(), box);
  const ImagePlane* found = nullptr;
  for (const ImagePlane& p : depth.planes())
    if (p.name == name) found = &p;
  const ImagePlane& source = *found;
  std::vector<std::pair<const PlanarImage*, Channel>> from;
  for (const ImagePlane& p : image.planes()) {
    const bool isDepth = p.channel == Chan_Z;
    merged.addPlane(p.channel, p.name, isDepth ? source.type : p.type);
    from.emplace_back(isDepth ? &depth : &image, isDepth ? source.channel : p.channel);
  }
  if (image.planeIndex(Chan_Z) < 0) {
    merged.addPlane(Chan_Z, "Z", source.type);
    from.emplace_back(&depth, source.channel);
  }
  if (box.empty()) return merged;
  // Each call writes only its own row and reads from the two sources, so rows can be filled in
  // parallel.
  parallelFor(box.y(), box.t(), Thread::numCPUs, [&](int y) {
    for (std::size_t p = 0; p < from.size(); ++p) {
      float* dst = merged.row(p, y);
      for (int x = box.x(); x < box.r(); ++x) dst[x] = from[p].first->at(x, y, from[p].second);
    }
  });
  return merged;
}

// An infinitely far depth, as the node reads it.
constexpr float kNoDepth = std::numeric_limits<float>::max();

// Runs after the depth has been merged in, on the Z plane. `none` is compared exactly with the
// value as read, before scaling: with scale 2, offset 1 and none 0, a 3 becomes 7 and a 0 becomes
// the largest float instead of 1.
void mapDepth(PlanarImage& image, const DepthMapping& mapping) {
  const int plane = image.planeIndex(Chan_Z);
  const Box box = image.box();
  if (!mapping.changesValues() || plane < 0 || box.empty()) return;
  parallelFor(box.y(), box.t(), Thread::numCPUs, [&](int y) {
    float* depth = image.row(static_cast<std::size_t>(plane), y);
    for (int x = box.x(); x < box.r(); ++x) {
      const bool none = mapping.none && depth[x] == *mapping.none;
      depth[x] = none ? kNoDepth : static_cast<float>(depth[x] * mapping.scale + mapping.offset);
    }
  });
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string scaleText(double scale) {
  std::ostringstream text;
  text << scale;
  return text.str();
}

// Widens before multiplying so large sizes do not overflow int: 1920 x 1080 with 4 planes is
// 33,177,600 bytes.
std::uint64_t planeBytes(const Box& box, std::size_t planes) {
  return box.empty()
             ? 0
             : static_cast<std::uint64_t>(box.w()) * static_cast<std::uint64_t>(box.h()) * planes * sizeof(float);
}

// The pixels of the file at full resolution and what reading them takes on
// top: OpenEXR reads straight into the planes, the image library through an
// interleaved copy of one part at a time.
FlatReadBytes fullReadBytes(const FlatFileLayout& layout, const std::string& path) {
  FlatReadBytes bytes{planeBytes(layout.box, layout.channels.size()), 0};
  if (isExrFile(path)) return bytes;
  // The largest part counts, not the sum, as one part is buffered at a time. All of its channels
  // are counted, including those the layout leaves out.
  for (const LayoutPart& part : layout.parts) {
    const FileRect& data = part.header.windows.data;
    bytes.whileReading = std::max<std::uint64_t>(bytes.whileReading, static_cast<std::uint64_t>(data.width) *
                                                                         static_cast<std::uint64_t>(data.height) *
                                                                         part.header.channels.size() * sizeof(float));
  }
  return bytes;
}

}  // namespace

// At a proxy scale the full image is temporary, so the peak is the larger of reading it and
// resizing it. A depth file adds both source images, held while the merged copy is filled, and its
// own reading buffer: at full scale, 100 bytes of image with no buffer and 20 of depth with a 5
// byte buffer give 125 while reading.
FlatReadBytes ImageFileReader::readBytes() const {
  const FlatReadBytes full = fullReadBytes(layout_, path_);
  FlatReadBytes bytes{planeBytes(image_.box(), image_.planes().size()), full.whileReading};
  if (options_.proxyScale != 1.0)
    bytes.whileReading = std::max(full.whileReading + full.kept, resizingBytes(full.kept, bytes.kept));
  if (depthFile_) {
    const FlatReadBytes depth = fullReadBytes(depthFile_->layout_, depthFile_->path_);
    bytes.whileReading += full.kept + depth.kept + depth.whileReading;
  }
  return bytes;
}

ImageFileReader::ImageFileReader(std::string path, FlatReadOptions options)
    : Iop(nullptr), path_(std::move(path)), options_(std::move(options)) {
  inputs(0);
  readHeader();
}

ImageFileReader::~ImageFileReader() = default;

// Each step needs the one before and sets `problem_` when it fails, so a failure returns with no
// planes declared.
void ImageFileReader::readHeader() {
  auto in = openImageFile(path_, problem_, options_.colour);
  if (!in || !readFlatLayout(in->header(), path_, options_.view, layout_, problem_) || !colourIsKnown())
    return;
  origin_ = layout_.origin;
  notes_ = repeatedChannelNotes(path_, layout_.ignored);
  declareImage();
}

// Checked with the header, so a colour space the configuration lacks fails
// before any pixel is read.
bool ImageFileReader::colourIsKnown() {
  // The first part that names a colour space decides for the whole image. If none does, the image
  // library is not asked for.
  for (const LayoutPart& part : layout_.parts)
    if (colourSpace_.empty()) colourSpace_ = part.header.colourSpace;
  if (colourSpace_.empty()) return true;
  std::string why;
  ImageLibrary* library = imageLibrary(why);
  if (library) why = library->colourProblem(ColourTarget::space(colourSpace_));
  if (why.empty()) return true;
  problem_ = "cannot read " + quoted(path_) + " as " + colourSpace_ + ": " + why;
  return false;
}

// The planes the image will have, at the proxy scale, before any pixel is read.
void ImageFileReader::declareImage() {
  // Runs again after a depth file is taken and rebuilds the image from nothing. The box and the
  // plane order, with Z replaced in place or added last, must match what withDepth produces,
  // because _validate announces them before the pixels exist.
  Box box = layout_.box;
  if (depthFile_) box.merge(depthFile_->layout_.box);
  const Format format = options_.proxyScale == 1.0 ? layout_.format : proxyFormat(layout_.format, options_.proxyScale);
  image_ = PlanarImage(format, proxyBox(box, layout_.format, format));
  bool hasDepth = false;
  for (const LayoutChannel& c : layout_.channels) {
    const bool replaced = depthFile_ && c.channel == Chan_Z;
    hasDepth = hasDepth || c.channel == Chan_Z;
    image_.declarePlane(c.channel, c.name, replaced ? depthType_ : c.type);
  }
  if (depthFile_ && !hasDepth) image_.declarePlane(Chan_Z, "Z", depthType_);
}

bool ImageFileReader::takeDepthFrom(const std::string& path, const std::string& channel,
                                    const DepthMapping& mapping) {
  // Depths are values, not colour: read as stored whatever the file's colour space.
  auto depth = std::make_unique<ImageFileReader>(path, FlatReadOptions{options_.view, 1.0, ReadColour{false, {}}});
  if (!depth->problem().empty()) {
    problem_ = depth->problem();
    return false;
  }
  const ImagePlane* plane = nullptr;
  for (const ImagePlane& p : depth->channelNames())
    if (channel.empty() ? p.channel == Chan_Z : p.name == channel) plane = &p;
  if (!plane) {
    lacksDepthChannel_ = true;
    problem_ = "the depth file " + quoted(path) + " has no channel " + quoted(channel.empty() ? "Z" : channel) +
               " (its channels: " + joinNames(depth->layout_.channelNames()) + ")";
    return false;
  }
  // Compares full resolution formats, which both start at (0, 0), so files whose display windows
  // differ only in origin still match.
  if (!(depth->layout_.format == layout_.format)) {
    problem_ = "the depth file " + formatMismatch(path, depth->layout_.format, path_, layout_.format);
    return false;
  }
  depthName_ = plane->name;
  depthMapping_ = mapping;
  depthType_ = plane->type;
  depthFile_ = std::move(depth);
  declareImage();
  return true;
}

// The format is the proxy's while full_size_format stays the file's, which lets the host relate
// the two.
void ImageFileReader::_validate(bool) {
  info_.format(image_.format());
  info_.full_size_format(layout_.format);
  info_.setBox(image_.box());
  info_.channels(image_.channels());
  reportFileState(*this, notes_, problem_);
}

void ImageFileReader::_open() {
  if (!pixelsRead_ && problem_.empty()) readPixels();
  // Set after a failure as well, so the file is not tried again; the kept problem is reported on
  // each later open.
  pixelsRead_ = true;
  if (!problem_.empty()) error("%s", problem_.c_str());
}

bool ImageFileReader::readFullImage(PlanarImage& image) {
  auto in = openImageFile(path_, problem_, options_.colour);
  if (!in || !readFlatPixels(*in, path_, layout_, image, problem_)) return false;
  if (!depthFile_) return true;
  PlanarImage depth;
  // Calls the depth reader directly, without opening it as an operator, so its pixels live only in
  // the local `depth` and are freed on return.
  if (!depthFile_->readFullImage(depth)) {
    problem_ = depthFile_->problem_;
    return false;
  }
  Box box = layout_.box;
  box.merge(depth.box());
  image = withDepth(image, depth, depthName_, box);
  mapDepth(image, depthMapping_);
  return true;
}

void ImageFileReader::readPixels() {
  PlanarImage full;
  if (!readFullImage(full)) return;
  if (options_.proxyScale == 1.0) {
    image_ = std::move(full);
    return;
  }
  PlanarImage resized;
  std::string why;
  // Resizes to the format and box declared from the header, so what _validate announced still
  // holds for the pixels. On failure the declared image is left in place.
  if (!resizedImage(full, image_.format(), image_.box(), resized, why)) {
    problem_ = "cannot read " + quoted(path_) + " at proxy scale " + scaleText(options_.proxyScale) + ": " + why;
    return;
  }
  image_ = std::move(resized);
}

void ImageFileReader::engine(int y, int x, int r, const ChannelSet& channels, Row& out) {
  image_.copyRow(y, x, r, channels, out);
}

}  // namespace sorvel
