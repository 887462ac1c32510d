/*
 * Turns a planar image into a one-part EXR file of scanlines or tiles. exrFileToWrite checks the
 * options and hands back a callback; nothing is written until writeFilesAtomically runs it. The
 * callback decides half or float for each plane, converts the half ones, builds the header, and
 * points OpenEXR at the image's own floats or the converted copies. Exceptions thrown on the way
 * end in writeExrFile, which turns them into false and a reason.
 */
#include "io/ExrWriter.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "host/Thread.h"
#include "io/ExrFileStream.h"
#include "io/ExrHeaderWriting.h"
#include "io/ExrSliceOrigin.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

// exrFileToWrite refuses names outside this list, and compressionNamed throws for names it has no
// case for, so a new compression must be added in both places.
const std::vector<std::string>& exrCompressions() {
  static const std::vector<std::string> names{"zip", "none", "zips", "rle", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};
  return names;
}

std::string exrCompressionLevelProblem(const std::string& compression, double level) {
  char given[32];
  std::snprintf(given, sizeof given, "%g", level);
  // The range tests come first, so the cast to int only sees values from 1 to 9, and a NaN already
  // fails the first one. 4.5 is cast to 4, differs and is refused.
  if (compression == "zip" || compression == "zips")
    return level >= 1.0 && level <= 9.0 && level == static_cast<int>(level)
               ? std::string()
               : compression + "'s level is a whole number from 1 (fastest) to 9 (smallest), not " + given;
  // NaN fails the comparison and infinity fails isfinite, so both get the message.
  if (compression == "dwaa" || compression == "dwab")
    return level > 0.0 && std::isfinite(level) ? std::string()
                                               : compression + "'s level is a quality above 0 (45 by default), not " +
                                                     given;
  return "the compression " + compression + " takes no level (zip, zips, dwaa and dwab do)";
}

namespace {

// Matches the exact name, case included. The output's header sets its own windows, channels,
// compression and tiles, and an input's values for these would contradict it.
bool describesLayout(const std::string& name) {
  static const std::vector<std::string> names{
      "channels", "dataWindow", "displayWindow",       "name",   "compression",         "deepImageState",
      "tiles",    "chunkCount", "type",                "version", "lineOrder",          "dwaCompressionLevel",
      "zipCompressionLevel",    "multiView"};
  return std::find(names.begin(), names.end(), name) != names.end();
}

// `asHalf` holds one entry per plane, in plane order. The metadata is filtered here, so callers
// may pass all attributes of an input.
Imf::Header exrHeader(const PlanarImage& image, const FileWindows& windows, const ExrOptions& options,
                      const std::vector<bool>& asHalf) {
  Imf::Header header = headerFor(windows, options.compression, carriedMetadata(options.metadata));
  // exrFileToWrite has already refused fractional zip levels, so the cast to int loses nothing,
  // and levels for other compressions, so the else branch is left with dwaa and dwab.
  if (options.compressionLevel && (options.compression == "zip" || options.compression == "zips"))
    header.zipCompressionLevel() = static_cast<int>(*options.compressionLevel);
  else if (options.compressionLevel)
    header.dwaCompressionLevel() = static_cast<float>(*options.compressionLevel);
  // The tile description is what makes the header a tiled one. writeExrFile picks its output class
  // by the same test, and the two must agree. ONE_LEVEL stores full resolution only, without
  // mipmaps.
  if (options.tileSize > 0)
    header.setTileDescription(Imf::TileDescription(options.tileSize, options.tileSize, Imf::ONE_LEVEL));
  // These types must equal the slice types set in frameBuffer, as OpenEXR refuses a mismatch when
  // writing; both derive from `asHalf`.
  for (std::size_t p = 0; p < asHalf.size(); ++p)
    header.channels().insert(image.planes()[p].name, Imf::Channel(asHalf[p] ? Imf::HALF : Imf::FLOAT));
  return header;
}

// Half values made without setting them, as the conversion sets them all
// on every thread.
using HalfValues = std::vector<half, UnsetAllocator<half>>;

// The values of the planes stored as half, converted, top scanline first.
// OpenEXR stores what it is given: half channels need half values.
std::vector<HalfValues> halfPlanes(const PlanarImage& image, const std::vector<bool>& asHalf) {
  // One entry per plane, so that index p means the same plane here and in the image; the entries
  // of float planes stay empty.
  std::vector<HalfValues> planes(image.planes().size());
  const Box& box = image.box();
  // Nothing to convert: frameBuffer uses its zeros for an empty box and does not touch these
  // vectors.
  if (box.empty()) return planes;
  for (std::size_t p = 0; p < planes.size(); ++p)
    if (asHalf[p]) planes[p].resize(static_cast<std::size_t>(box.w()) * box.h());
  // The vectors have their full size before the threads start, and call j writes only row j of
  // each plane, so no two calls share memory.
  parallelFor(0, box.h(), Thread::numCPUs, [&](int j) {
    for (std::size_t p = 0; p < planes.size(); ++p) {
      if (!asHalf[p]) continue;
      // Host rows count upwards and box.t() is one past the top row: with t() = 100, j = 0 reads
      // row 99, which becomes the first scanline.
      const float* src = image.row(p, box.t() - 1 - j) + box.x();
      half* dst = planes[p].data() + static_cast<std::size_t>(j) * box.w();
      for (int i = 0; i < box.w(); ++i) dst[i] = half(src[i]);
    }
  });
  return planes;
}

// Where OpenEXR takes each plane from: float planes where the image holds
// them (host rows run bottom-up, so the file's rows run backwards), half
// planes from their converted copies. An empty box is written as one pixel
// of zeros.
Imf::FrameBuffer frameBuffer(const PlanarImage& image, const FileRect& data, const std::vector<bool>& asHalf,
                             const std::vector<HalfValues>& halves, const float* zeros) {
  // The buffer holds bare pointers into `image`, `halves` and `zeros`, so all three must outlive
  // the writing.
  Imf::FrameBuffer buffer;
  const std::ptrdiff_t width = image.box().w();
  for (std::size_t p = 0; p < image.planes().size(); ++p) {
    const ImagePlane& plane = image.planes()[p];
    const Imf::PixelType type = asHalf[p] ? Imf::HALF : Imf::FLOAT;
    // Strides of 0 make every pixel the file asks for read the same zero, whether it is taken as a
    // float or a half.
    if (image.box().empty()) {
      buffer.insert(plane.name, Imf::Slice(type, const_cast<char*>(reinterpret_cast<const char*>(zeros)), 0, 0));
    } else if (asHalf[p]) {
      // The copies already run top scanline first, so the row stride is positive: 8 bytes for a
      // width of 4.
      const std::ptrdiff_t row = width * static_cast<std::ptrdiff_t>(sizeof(half));
      buffer.insert(plane.name, Imf::Slice(type, sliceOrigin(halves[p].data(), data.x, data.y, sizeof(half), row), sizeof(half), row));
    } else {
      // Starts at the top row and steps back through memory: for a width of 100 the stride is -400
      // bytes. This needs the plane's rows packed without padding. Slice takes strides as size_t,
      // so the negative value wraps and the address arithmetic has to wrap it back.
      const std::ptrdiff_t row = -width * static_cast<std::ptrdiff_t>(sizeof(float));
      const float* top = image.row(p, image.box().t() - 1) + image.box().x();
      buffer.insert(plane.name, Imf::Slice(type, sliceOrigin(top, data.x, data.y, sizeof(float), row), sizeof(float),
                                           static_cast<std::size_t>(row)));
    }
  }
  return buffer;
}

bool writeExrFile(FileSink& file, const std::string& path, const PlanarImage& image, const ExrOptions& options,
                  std::string& why) {
  try {
    const FileWindows windows = fileWindows(image.format(), image.box(), options.origin);
    std::vector<bool> asHalf;
    // A datatype in the options overrides the type each plane was stored with.
    for (const ImagePlane& p : image.planes()) asHalf.push_back(options.datatype.value_or(p.type) == SampleType::Half);
    // The halves, stream and zeros are declared before the output file, so they are still alive
    // when it is destroyed.
    const std::vector<HalfValues> halves = halfPlanes(image, asHalf);
    ExrFileStream stream(file, path);
    const Imf::Header header = exrHeader(image, windows, options, asHalf);
    const float zeros[1] = {0.0f};
    const Imf::FrameBuffer buffer = frameBuffer(image, windows.data, asHalf, halves, zeros);
    if (options.tileSize > 0) {
      // The output file ends with its block, before true is returned, because OpenEXR fills in the
      // table of offsets when the object is destroyed.
      Imf::TiledOutputFile out(stream, header, Imf::globalThreadCount());
      out.setFrameBuffer(buffer);
      // Both tile ranges include their last index, hence the - 1.
      out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
    } else {
      Imf::OutputFile out(stream, header, Imf::globalThreadCount());
      out.setFrameBuffer(buffer);
      // Writes the whole data window in one call; the height is the file window's, which for an
      // empty box is not the image's.
      out.writePixels(windows.data.height);
    }
    return true;
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
}

}  // namespace

FileMetadata carriedMetadata(const FileMetadata& metadata) {
  FileMetadata carried;
  for (const FileMetadata::Entry& e : metadata.entries())
    if (!describesLayout(e.name)) carried.set(e.name, *e.value);
  return carried;
}

// Leaves the level, tiles, datatype and metadata at their defaults. The local options live long
// enough, as the call below writes the file before it returns.
bool writeExr(const std::string& path, const PlanarImage& image, const std::string& compression,
              std::string& problem, const DisplayOrigin& origin) {
  ExrOptions options;
  options.compression = compression;
  options.origin = origin;
  return writeExr(path, image, options, problem);
}

bool exrFileToWrite(const std::string& path, const PlanarImage& image, const ExrOptions& options, FileToWrite& file,
                    std::string& problem) {
  const auto& known = exrCompressions();
  // Checked before any file is begun; otherwise the name would only fail inside headerFor, in the
  // middle of writing.
  if (std::find(known.begin(), known.end(), options.compression) == known.end()) {
    problem = "unknown EXR compression '" + options.compression + "'";
    return false;
  }
  std::string refused;
  if (options.compressionLevel) refused = exrCompressionLevelProblem(options.compression, *options.compressionLevel);
  // A tile size of 0 passes and means scanlines. When level and tile size are both wrong, the
  // message is about the tile size.
  if (options.tileSize < 0 || options.tileSize > kLargestTile)
    refused = "a tile of " + std::to_string(options.tileSize) + " pixels: tiles are 1 to " +
              std::to_string(kLargestTile) + " pixels wide";
  if (!refused.empty()) {
    problem = refused;
    return false;
  }
  if (image.planes().empty()) {
    problem = "cannot write '" + path + "': the image has no channels";
    return false;
  }
  // The path is copied into the callback, while the image and options are held by reference.
  file = {path, [path, &image, &options](FileSink& sink, std::string& why) {
            return writeExrFile(sink, path, image, options, why);
          }};
  return true;
}

bool writeExr(const std::string& path, const PlanarImage& image, const ExrOptions& options, std::string& problem) {
  FileToWrite file;
  // Writing starts only if the checks passed; either step leaves its own message in `problem`.
  return exrFileToWrite(path, image, options, file, problem) && writeFilesAtomically({file}, problem);
}

}  // namespace sorvel
