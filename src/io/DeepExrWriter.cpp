/*
 * Writes a deep operator's samples as a deep scanline EXR. The operator is validated and its whole
 * box fetched before any file is made, so a failing image leaves the target alone. The samples are
 * then flattened into one array per channel, with a count and a first index per pixel, and OpenEXR
 * reads them through tables of pointers while the file is still under its temporary name. The
 * flattening and the writing must walk the same channel set in the same order, since arrays are
 * matched to channels by position.
 */
#include "io/DeepExrWriter.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputFile.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfThreading.h>

#include <vector>

#include "io/ExrFileStream.h"
#include "io/DeepSamples.h"
#include "io/ExrHeaderWriting.h"
#include "io/ExrSliceOrigin.h"
#include "io/FileWindows.h"

namespace sorvel {

using namespace DD::Image;

namespace {

std::string fileChannelName(Channel z) {
  if (z == Chan_DeepFront) return "Z";
  if (z == Chan_DeepBack) return "ZBack";
  return getName(z);
}

// The plane's samples in file pixel order (top scanline first), nearest
// sample first.
DeepSamples fileSamples(const DeepPlane& plane, const FileWindows& windows) {
  // Maps a host pixel to its index in the file's data window. The plane's box must lie inside that
  // window, or the index would fall outside the arrays.
  const FileRect& data = windows.data;
  auto pixelOf = [&](int x, int y) {
    return static_cast<std::size_t>(fileRow(windows, y) - data.y) * data.width + (fileColumn(windows, x) - data.x);
  };
  const Box& box = plane.box();
  DeepSamples samples;
  // Counts come first because placeSamples needs them to give the pixels their first indices and
  // to return the total that sizes the channel arrays. Pixels the plane does not cover stay at 0
  // samples.
  samples.counts.assign(static_cast<std::size_t>(data.width) * data.height, 0);
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x)
      samples.counts[pixelOf(x, y)] = static_cast<unsigned>(plane.getPixel(y, x).getSampleCount());
  samples.channels.assign(plane.channels().size(), std::vector<float>(samples.placeSamples()));
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      const DeepPixel pixel = plane.getPixel(y, x);
      const std::size_t count = pixel.getSampleCount(), first = samples.firsts[pixelOf(x, y)];
      std::size_t c = 0;
      for (Channel z : plane.channels()) {
        // The host's order is walked backwards: with 3 samples, file sample 0 is ordered sample 2.
        for (std::size_t s = 0; s < count; ++s) samples.channels[c][first + s] = pixel.getOrderedSample(count - 1 - s, z);
        ++c;
      }
    }
  return samples;
}

bool writeDeepFile(FileSink& file, const std::string& path, const FileWindows& windows, const ChannelSet& channels,
                   DeepSamples& samples, std::string& why) {
  try {
    // Deep scanline files cannot use the multi-line zip compression, so the single-line one is
    // named.
    Imf::Header header = headerFor(windows, "zips", FileMetadata{});
    header.setType(Imf::DEEPSCANLINE);
    for (Channel z : channels) header.channels().insert(fileChannelName(z), Imf::Channel(Imf::FLOAT));
    const FileRect& data = windows.data;
    Imf::DeepFrameBuffer buffer;
    // OpenEXR adds x and y strides to a base meant for pixel (0, 0), so the origin is shifted
    // back. With data at (10, 5) and 100 wide, the first element lies 5 * 100 + 10 = 510 elements
    // past that base.
    buffer.insertSampleCountSlice(Imf::Slice(Imf::UINT,
                                             sliceOrigin(samples.counts.data(), data.x, data.y, sizeof(unsigned), sizeof(unsigned) * data.width),
                                             sizeof(unsigned), sizeof(unsigned) * data.width));
    // A deep slice addresses a pointer per pixel, not the values themselves; these tables and the
    // samples must stay in place until writePixels returns.
    std::vector<std::vector<char*>> pointers(samples.channels.size(), std::vector<char*>(samples.counts.size()));
    std::size_t c = 0;
    for (Channel z : channels) {
      for (std::size_t p = 0; p < samples.counts.size(); ++p)
        pointers[c][p] = reinterpret_cast<char*>(samples.channels[c].data() + samples.firsts[p]);
      buffer.insert(fileChannelName(z),
                    Imf::DeepSlice(Imf::FLOAT, sliceOrigin(pointers[c].data(), data.x, data.y, sizeof(char*), sizeof(char*) * data.width),
                                   sizeof(char*), sizeof(char*) * data.width, sizeof(float)));
      ++c;
    }
    ExrFileStream stream(file, path);
    // Declared after the stream so that it is destroyed first: its destructor still writes the
    // line offset table through the stream.
    Imf::DeepScanLineOutputFile out(stream, header, Imf::globalThreadCount());
    out.setFrameBuffer(buffer);
    out.writePixels(data.height);
    return true;
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
}

}  // namespace

bool writeDeepExr(const std::string& path, DeepOp& image, std::string& problem) {
  image.validate(true);
  const FileWindows windows = fileWindows(image.deepInfo().format(), image.deepInfo().box(), DisplayOrigin{});
  DeepPlane plane;
  // An empty box is written as one empty pixel.
  if (!image.deepEngine(hostBox(windows), image.deepInfo().channels(), plane)) {
    problem = "cannot write '" + path + "': the deep image gave no samples" +
              (image.hasError() ? " (" + image.errorMessage() + ")" : std::string());
    return false;
  }
  DeepSamples samples = fileSamples(plane, windows);
  return writeFileAtomically(
      path,
      [&](FileSink& file, std::string& why) { return writeDeepFile(file, path, windows, plane.channels(), samples, why); },
      problem);
}

}  // namespace sorvel
