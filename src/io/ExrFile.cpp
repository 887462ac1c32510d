/*
 * Reads EXR files through OpenEXR behind the ImageFile interface. Opening a file turns each part's
 * header into a PartHeader, and later reads use the same part number for the library's part and
 * for that header. Flat parts go straight into the caller's planes; deep parts are read in two
 * passes, sample counts first and values second, with size checks between them. What the library
 * or the checks throw is caught here and handed back as a reason.
 */
#include "io/ExrFile.h"

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineInputPart.h>
#include <OpenEXR/ImfDeepTiledInputPart.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <fstream>
#include <system_error>

#include "io/ExrChannelOrder.h"
#include "io/ExrChunks.h"
#include "io/ExrSliceOrigin.h"

namespace sorvel {

namespace {

constexpr unsigned char kMagic[] = {0x76, 0x2f, 0x31, 0x01};
// Deep samples compress at most about this many times (zlib's limit, with a
// margin): more sample data than this for the file's size cannot be in it.
constexpr double kMostDeepShrinking = 4128.0;

// The box's max corner is inclusive, hence the 1 added: min 0 and max 1919 give a width of 1920.
FileRect rectOf(const Imath::Box2i& box) {
  return FileRect{box.min.x, box.min.y, box.max.x - box.min.x + 1, box.max.y - box.min.y + 1};
}

const char* typeName(Imf::PixelType type) {
  switch (type) {
    case Imf::HALF: return "half";
    case Imf::UINT: return "uint";
    default: return "float";
  }
}

// The type attribute is optional, and asking for a missing one throws, so hasType has to come
// first.
bool isDeep(const Imf::Header& header) {
  return header.hasType() && (header.type() == Imf::DEEPSCANLINE || header.type() == Imf::DEEPTILE);
}

PartHeader partHeader(const Imf::Header& header) {
  PartHeader part;
  part.name = header.hasName() ? header.name() : std::string();
  part.view = header.hasView() ? header.view() : std::string();
  part.deep = isDeep(header);
  part.windows = FileWindows{rectOf(header.displayWindow()), rectOf(header.dataWindow())};
  std::vector<std::string> names;
  for (auto c = header.channels().begin(); c != header.channels().end(); ++c) names.emplace_back(c.name());
  // The position in this sorted list is the channel number used elsewhere, as in
  // PixelDestination's planes; the library itself is asked by name.
  for (const std::string& name : orderedChannelNames(names))
    part.channels.push_back(FileChannel{name, typeName(header.channels().findChannel(name)->type)});
  for (auto a = header.begin(); a != header.end(); ++a) part.attributes.set(a.name(), a.attribute());
  return part;
}

class ExrFile final : public ImageFile {
 public:
  explicit ExrFile(const std::string& path)
      : path_(path), file_(path.c_str(), Imf::globalThreadCount()) {
    for (int p = 0; p < file_.parts(); ++p) header_.parts.push_back(partHeader(file_.header(p)));
    if (Imf::hasMultiView(file_.header(0))) header_.multiView = Imf::multiViewAttribute(file_.header(0)).value();
  }

  const FileHeader& header() const override { return header_; }

  // FLOAT slices make the library convert half and uint channels while reading. The plane's base
  // goes in unshifted, so the caller must already have set it for the file's own pixel
  // coordinates, where the data window may not start at 0. Channels without a plane are not read.
  bool readFlatPart(int part, const PixelDestination& to, std::string& why) override {
    return guarded(why, [&] {
      Imf::InputPart in(file_, part);
      Imf::FrameBuffer buffer;
      for (const PixelDestination::Plane& plane : to.planes)
        buffer.insert(header_.parts[part].channels[plane.channel].name,
                      Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane.base), static_cast<std::size_t>(to.xStride),
                                 static_cast<std::size_t>(to.yStride)));
      in.setFrameBuffer(buffer);
      const Imath::Box2i& window = in.header().dataWindow();
      in.readPixels(window.min.y, window.max.y);
    });
  }

  // Asking for the bottom scanline makes the library load and decode the block that holds it, so
  // missing or damaged data there gives false and a reason without reading the whole image. The
  // values themselves are dropped.
  bool lastBlockReads(int part, std::string& why) override {
    return guarded(why, [&] {
      Imf::InputPart in(file_, part);
      const Imath::Box2i& window = in.header().dataWindow();
      const std::vector<FileChannel>& channels = header_.parts[part].channels;
      const std::size_t width = static_cast<std::size_t>(window.max.x - window.min.x) + 1;
      std::vector<float> line(width * channels.size());
      const std::size_t xStride = sizeof(float) * channels.size();
      Imf::FrameBuffer buffer;
      // A stride of no rows: every scanline lands on the one line.
      for (std::size_t c = 0; c < channels.size(); ++c)
        buffer.insert(channels[c].name, Imf::Slice(Imf::FLOAT, sliceOrigin(line.data() + c, window.min.x, window.min.y, xStride, 0),
                                                   xStride, 0));
      in.setFrameBuffer(buffer);
      in.readPixels(window.max.y, window.max.y);
    });
  }

  bool readDeepPart(int part, DeepSamples& samples, const DeepReadCheck& check, std::string& why) override {
    return guarded(why, [&] {
      if (file_.header(part).type() == Imf::DEEPTILE) {
        Imf::DeepTiledInputPart in(file_, part);
        readDeep(in, part, check, samples);
      } else {
        Imf::DeepScanLineInputPart in(file_, part);
        readDeep(in, part, check, samples);
      }
    });
  }

 private:
  // Exceptions stop here: the reason is the exception's text, and a failed read may leave its
  // destination partly filled.
  template <class Read>
  static bool guarded(std::string& why, const Read& read) {
    try {
      read();
      return true;
    } catch (const std::exception& e) {
      why = e.what();
      return false;
    }
  }

  static void readCounts(Imf::DeepScanLineInputPart& in, const Imath::Box2i& window) {
    in.readPixelSampleCounts(window.min.y, window.max.y);
  }
  static void readValues(Imf::DeepScanLineInputPart& in, const Imath::Box2i& window) {
    in.readPixels(window.min.y, window.max.y);
  }
  // Tile ranges are inclusive, so the last index is the count less 1. The final two zeros pick
  // level 0, the full resolution; smaller levels are not read.
  static void readCounts(Imf::DeepTiledInputPart& in, const Imath::Box2i&) {
    in.readPixelSampleCounts(0, in.numXTiles(0) - 1, 0, in.numYTiles(0) - 1, 0, 0);
  }
  static void readValues(Imf::DeepTiledInputPart& in, const Imath::Box2i&) {
    in.readTiles(0, in.numXTiles(0) - 1, 0, in.numYTiles(0) - 1, 0, 0);
  }
  // A scanline block spans the full width, so only its height depends on the compression.
  static std::pair<int, int> chunkSize(const Imf::DeepScanLineInputPart& in, int width) {
    return {width, exrLinesPerChunk(in.header().compression())};
  }
  static std::pair<int, int> chunkSize(const Imf::DeepTiledInputPart& in, int) {
    return {static_cast<int>(in.tileXSize()), static_cast<int>(in.tileYSize())};
  }

  // The library reads whole blocks of pixels into two buffers for each of
  // its threads, each buffer holding a block as stored and decompressed: the
  // largest blocks, twice each, at once.
  template <class Part>
  static std::uint64_t bytesWhileReading(const Part& in, const DeepSamples& samples, int width, int height,
                                         std::uint64_t bytesPerSample) {
    const auto [chunkWidth, chunkHeight] = chunkSize(in, width);
    // Rounds up to count partial blocks at the edges: 1080 lines in blocks of 16 give (1080 + 15)
    // / 16 = 68, the last holding 8 lines.
    const int across = (width + chunkWidth - 1) / chunkWidth, down = (height + chunkHeight - 1) / chunkHeight;
    std::vector<std::uint64_t> chunks(static_cast<std::size_t>(across) * down);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        chunks[static_cast<std::size_t>(y / chunkHeight) * across + x / chunkWidth] +=
            samples.counts[static_cast<std::size_t>(y) * width + x] * bytesPerSample + sizeof(unsigned);
    // With 8 threads the 16 largest blocks count, or all of them when there are fewer, which also
    // keeps partial_sort within the vector. A thread count of 0 is taken as 1.
    const std::size_t inFlight = std::min<std::size_t>(chunks.size(), 2 * std::max(1, Imf::globalThreadCount()));
    std::partial_sort(chunks.begin(), chunks.begin() + inFlight, chunks.end(), std::greater<>());
    return 2 * std::accumulate(chunks.begin(), chunks.begin() + inFlight, std::uint64_t{0});
  }

  // Sizes as the file stores them, where a half takes 2 bytes; in DeepSamples every value takes 4.
  static std::uint64_t fileBytesPerSample(const std::vector<FileChannel>& channels) {
    std::uint64_t bytes = 0;
    for (const FileChannel& c : channels) bytes += c.type == "half" ? 2 : 4;
    return bytes;
  }

  // One frame buffer for counts and values: setting another forgets the
  // counts read. Its pointer tables are filled once the counts are known.
  template <class Part>
  void readDeep(Part& in, int part, const DeepReadCheck& check, DeepSamples& samples) {
    // The order of steps is fixed: the counts must be read before samples can be placed, both
    // checks must pass before memory for the values is taken, and the pointers must be filled
    // before the values are read.
    const Imath::Box2i& window = in.header().dataWindow();
    const std::size_t width = static_cast<std::size_t>(window.max.x - window.min.x) + 1;
    const std::size_t height = static_cast<std::size_t>(window.max.y - window.min.y) + 1;
    const std::vector<FileChannel>& channels = header_.parts[part].channels;
    samples = DeepSamples{};
    samples.counts.assign(width * height, 0);
    Imf::DeepFrameBuffer buffer;
    buffer.insertSampleCountSlice(Imf::Slice(
        Imf::UINT, sliceOrigin(samples.counts.data(), window.min.x, window.min.y, sizeof(unsigned), width * sizeof(unsigned)),
        sizeof(unsigned), width * sizeof(unsigned)));
    // The frame buffer keeps the addresses of these tables and of the counts, so neither may be
    // resized once inserted; later steps only overwrite their elements.
    std::vector<std::vector<char*>> pointers(channels.size(), std::vector<char*>(samples.counts.size()));
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const std::size_t yStride = width * sizeof(char*);
      // A uint channel is read as raw 32-bit integers into the float storage, which has the same
      // size, and is converted in place after the read.
      buffer.insert(channels[c].name,
                    Imf::DeepSlice(channels[c].type == "uint" ? Imf::UINT : Imf::FLOAT,
                                   sliceOrigin(pointers[c].data(), window.min.x, window.min.y, sizeof(char*), yStride),
                                   sizeof(char*), yStride, sizeof(float)));
    }
    in.setFrameBuffer(buffer);
    readCounts(in, window);
    // Counts of 2, 0 and 3 give first samples 0, 2 and 2 and a total of 5. The empty pixel shares
    // its start with the next one, which is harmless as nothing is written for it.
    const std::size_t total = samples.placeSamples();
    // Comes before the allocation, so counts the file could not back are turned down without
    // taking memory for them.
    checkSampleBytes(static_cast<double>(total) * sizeof(float) * channels.size());
    if (check) {
      const DeepReadBytes bytes{total, bytesWhileReading(in, samples, static_cast<int>(width), static_cast<int>(height),
                                                         fileBytesPerSample(channels))};
      // The throw ends in guarded, so the refusal becomes the reason readDeepPart gives. The
      // samples then have their counts but no channel values.
      if (const std::string refusal = check(bytes); !refusal.empty()) throw std::runtime_error(refusal);
    }
    // Each channel gets its full size at once, since the pointers set next would dangle if a
    // vector grew later.
    samples.channels.assign(channels.size(), std::vector<float>(total));
    for (std::size_t c = 0; c < channels.size(); ++c)
      for (std::size_t p = 0; p < samples.counts.size(); ++p)
        pointers[c][p] = reinterpret_cast<char*>(samples.channels[c].data() + samples.firsts[p]);
    readValues(in, window);
    for (std::size_t c = 0; c < channels.size(); ++c)
      if (channels[c].type == "uint") numbersAsFloats(samples.channels[c]);
  }

  // Integer channels (object ids) keep their numbers instead of a 0..1 scaling.
  static void numbersAsFloats(std::vector<float>& values) {
    // The bits are copied out with memcpy because reading a float through an integer pointer is
    // undefined. A float holds whole numbers exactly up to 16777216; above that they round to the
    // nearest it can hold.
    for (float& v : values) {
      std::uint32_t number;
      std::memcpy(&number, &v, sizeof number);
      v = static_cast<float>(number);
    }
  }

  // The size is a double because claimed counts can be huge. A file of 1000 bytes may claim up to
  // 1000 * 4128 + 65536 = 4193536 bytes; the fixed part leaves room for very small files. When the
  // file's size cannot be found, the check is skipped.
  void checkSampleBytes(double bytes) const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    if (!ec && bytes > static_cast<double>(size) * kMostDeepShrinking + 65536.0)
      throw std::runtime_error("its sample counts claim " + std::to_string(static_cast<long long>(bytes)) +
                               " bytes of samples, more than a file of " + std::to_string(size) + " bytes can hold");
  }

  std::string path_;
  Imf::MultiPartInputFile file_;
  FileHeader header_;
};

}  // namespace

bool isExrFile(const std::string& path) {
  unsigned char start[sizeof kMagic] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(start), sizeof start);
  // A file that cannot be opened or is shorter than the signature yields too few bytes and counts
  // as not an EXR.
  return in.gcount() == sizeof start && std::memcmp(start, kMagic, sizeof kMagic) == 0;
}

std::unique_ptr<ImageFile> openExrFile(const std::string& path, std::string& why) {
  try {
    // The constructor opens the file and reads all its headers, so a failure in either shows up
    // here as an exception.
    return std::make_unique<ExrFile>(path);
  } catch (const std::exception& e) {
    why = e.what();
    return nullptr;
  }
}

}  // namespace sorvel
