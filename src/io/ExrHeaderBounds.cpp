#include "io/ExrHeaderBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "io/ExrChunks.h"

namespace sorvel {

namespace {

constexpr std::uint32_t kMagic = 20000630;
constexpr std::uint32_t kMultipartFlag = 0x1000;
// How many times smaller than the raw values each compression can make them
// at most, with a margin of two: none, run lengths (64) and zlib (1032, after
// the 24-bit floats of pxr24) are bounded; the others are not counted on.
constexpr double kMostShrinking[] = {1, 128, 2064, 2064, 0, 4128, 0, 0, 0, 0};

// The attributes every header has; without them the library reads on from guesses.
const char* const kRequired[] = {"channels",  "compression",      "dataWindow",         "displayWindow",
                                 "lineOrder", "pixelAspectRatio", "screenWindowCenter", "screenWindowWidth"};
// Deep and multi-part headers say what each part is and how many chunks it has.
const char* const kRequiredForParts[] = {"type", "chunkCount"};
constexpr std::uint32_t kPartsFlags = 0x800 | 0x1000;
constexpr double kLargestTileBytes = 64.0 * 1024 * 1024;

// The sizes the format fixes for attribute types.
struct TypeSize {
  const char* type;
  std::int64_t size;
};
constexpr TypeSize kTypeSizes[] = {{"box2i", 16},    {"box2f", 16},   {"tiledesc", 9},      {"compression", 1},
                                   {"lineOrder", 1}, {"envmap", 1},   {"int", 4},           {"float", 4},
                                   {"double", 8},    {"v2i", 8},      {"v2f", 8},           {"v3i", 12},
                                   {"v3f", 12},      {"m33f", 36},    {"m44f", 64},         {"rational", 8},
                                   {"timecode", 8},  {"keycode", 28}, {"deepImageState", 1}};

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// A part's claims: how many chunks its offset table lists at least (the
// first level of a tiled part), in floating point as the claims may overflow.
struct Part {
  double width = 0, height = 0;
  int compression = 0;
  double tileWidth = 0, tileHeight = 0;
  std::optional<double> chunkCount;
  double bytesPerPixel = 0;  // of the channels sampled at every pixel
  bool deep = false;
  unsigned required = 0;   // a bit for each of kRequired the header has
  int partAttributes = 0;  // how many of kRequiredForParts it has

  // The least the compressed values can take: a deep pixel has at least its
  // 4-byte sample count.
  double leastDataBytes() const {
    const int c = compression >= 0 && compression < 10 ? compression : 4;
    if (kMostShrinking[c] == 0 || width <= 0 || height <= 0) return 0;
    return width * height * (deep ? 4 : bytesPerPixel) / kMostShrinking[c];
  }

  double chunks() const {
    if (chunkCount) return std::max(*chunkCount, 0.0);
    if (width <= 0 || height <= 0) return 0;
    if (tileWidth > 0 && tileHeight > 0) return std::ceil(width / tileWidth) * std::ceil(height / tileHeight);
    return std::ceil(height / exrLinesPerChunk(compression));
  }
};

// Walks the headers through the stream without reading what it skips.
class HeaderWalk {
 public:
  HeaderWalk(const std::string& path, std::ifstream& in, std::int64_t fileSize)
      : path_(path), in_(in), fileSize_(fileSize) {}

  std::string problem(std::uint32_t version) {
    partsFlagged_ = version & kPartsFlags;
    double chunks = 0, data = 0;
    do {
      Part part;
      if (!readHeader(part)) return problem_;
      chunks += part.chunks();
      data += part.leastDataBytes();
    } while ((version & kMultipartFlag) && !atEmptyName());
    // Each chunk has an 8-byte offset and at least 8 bytes of its own.
    const double needed = static_cast<double>(pos_) + 16 * chunks + data;
    if (needed > static_cast<double>(fileSize_))
      return "'" + path_ + "' is truncated or corrupt: its header claims " + count(chunks) +
             " blocks of pixels, whose values need at least " + count(needed) + " bytes; the file has " +
             std::to_string(fileSize_);
    return {};
  }

 private:
  bool atEmptyName() {
    if (in_.peek() != 0) return false;
    in_.get();
    ++pos_;
    return true;
  }

  static std::string count(double n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", n);
    return text;
  }

  bool readString(std::string& s) {
    s.clear();
    for (int c = in_.get(); c != 0; c = in_.get()) {
      if (c == std::char_traits<char>::eof() || s.size() > 255) return fail("its header ends before the pixels");
      s.push_back(static_cast<char>(c));
    }
    pos_ += static_cast<std::int64_t>(s.size()) + 1;
    return true;
  }

  bool readHeader(Part& part) {
    for (;;) {
      std::string name, type;
      if (!readString(name)) return false;
      if (name.empty()) return checkPart(part);
      if (!readString(type)) return false;
      unsigned char sizeBytes[4];
      if (!in_.read(reinterpret_cast<char*>(sizeBytes), 4)) return fail("its header ends before the pixels");
      const std::int64_t size = static_cast<std::int32_t>(le32(sizeBytes));
      pos_ += 4;
      if (size < 0 || size > fileSize_ - pos_)
        return fail("its header attribute '" + name + "' claims " + std::to_string(size) + " bytes; the file has " +
                    std::to_string(fileSize_));
      const auto known = std::find(std::begin(kRequired), std::end(kRequired), name);
      if (known != std::end(kRequired)) part.required |= 1u << (known - std::begin(kRequired));
      if (std::find(std::begin(kRequiredForParts), std::end(kRequiredForParts), name) != std::end(kRequiredForParts))
        ++part.partAttributes;
      for (const TypeSize& fixed : kTypeSizes)
        if (type == fixed.type && size != fixed.size)
          return fail("its header attribute '" + name + "' of type " + type + " holds " + std::to_string(size) +
                      " bytes instead of " + std::to_string(fixed.size));
      if (!note(part, name, type, size)) return problem_.empty() ? fail("its header ends before the pixels") : false;
      pos_ += size;
    }
  }

  bool checkPart(const Part& part) {
    if (part.required != (1u << std::size(kRequired)) - 1 ||
        (partsFlagged_ && part.partAttributes < static_cast<int>(std::size(kRequiredForParts))))
      return fail("its header lacks some of the attributes every EXR header has");
    // The library takes memory for a whole tile, however little of it the image covers.
    const double tileBytes = part.tileWidth * part.tileHeight * part.bytesPerPixel;
    if ((part.tileWidth > part.width || part.tileHeight > part.height) && tileBytes > kLargestTileBytes)
      return fail("its tiles of " + count(part.tileWidth) + " x " + count(part.tileHeight) +
                  " pixels are far larger than its image of " + count(part.width) + " x " + count(part.height));
    return true;
  }

  // The image library aborts on a channel type it does not know.
  bool channelsAreKnown(Part& part, std::int64_t size) {
    std::string list(static_cast<std::size_t>(size), '\0');
    if (!in_.read(list.data(), size)) return fail("its header ends before the pixels");
    std::size_t at = 0;
    while (at < list.size() && list[at] != 0) {
      const std::size_t end = list.find('\0', at);
      if (end == std::string::npos || list.size() - end < 17) return fail("its channel list is cut short");
      const std::uint32_t pixelType = le32(reinterpret_cast<const unsigned char*>(&list[end + 1]));
      if (pixelType > 2)
        return fail("its channel '" + list.substr(at, end - at) + "' has the unknown pixel type " +
                    std::to_string(pixelType));
      const auto* sampling = reinterpret_cast<const unsigned char*>(&list[end + 9]);
      if (le32(sampling) == 1 && le32(sampling + 4) == 1) part.bytesPerPixel += pixelType == 1 ? 2 : 4;
      at = end + 17;
    }
    return true;
  }

  bool readType(Part& part, std::int64_t size) {
    std::string value(static_cast<std::size_t>(size), '\0');
    if (!in_.read(value.data(), size)) return false;
    part.deep = value.rfind("deep", 0) == 0;
    return true;
  }

  // Reads the value of an attribute that sizes the offset table; skips others.
  bool note(Part& part, const std::string& name, const std::string& type, std::int64_t size) {
    if (name == "channels" && type == "chlist") return channelsAreKnown(part, size);
    if (name == "type" && type == "string") return readType(part, size);
    unsigned char v[16];
    const bool wanted = (name == "dataWindow" && type == "box2i" && size == 16) ||
                        (name == "compression" && size == 1) || (name == "tiles" && type == "tiledesc" && size == 9) ||
                        (name == "chunkCount" && type == "int" && size == 4);
    if (!wanted) return static_cast<bool>(in_.seekg(size, std::ios::cur));
    if (!in_.read(reinterpret_cast<char*>(v), size)) return false;
    auto int32 = [&](int i) { return static_cast<double>(static_cast<std::int32_t>(le32(v + 4 * i))); };
    if (name == "dataWindow") {
      part.width = int32(2) - int32(0) + 1;
      part.height = int32(3) - int32(1) + 1;
    } else if (name == "compression") {
      part.compression = v[0];
    } else if (name == "tiles") {
      part.tileWidth = le32(v);
      part.tileHeight = le32(v + 4);
    } else {
      part.chunkCount = int32(0);
    }
    return true;
  }

  bool fail(const std::string& why) {
    problem_ = "'" + path_ + "' is truncated or corrupt: " + why;
    return false;
  }

  std::string path_;
  std::ifstream& in_;
  std::int64_t fileSize_;
  std::int64_t pos_ = 8;
  bool partsFlagged_ = false;
  std::string problem_;
};

}  // namespace

std::string exrHeaderProblem(const std::string& path) {
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(path, ec);
  std::ifstream in(path, std::ios::binary);
  unsigned char start[8];
  if (ec || !in.read(reinterpret_cast<char*>(start), 8) || le32(start) != kMagic) return {};
  return HeaderWalk(path, in, static_cast<std::int64_t>(fileSize)).problem(le32(start + 4));
}

}  // namespace sorvel
