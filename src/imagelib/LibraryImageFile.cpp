#include "imagelib/LibraryImageFile.h"

#include "imagelib/ChannelNamesDescription.h"

#include <OpenImageIO/imageio.h>
#include <OpenImageIO/parallel.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

namespace sorvel {

namespace {

// The library's names of attributes that EXRs name otherwise.
const std::pair<const char*, const char*> kExrNames[] = {
    {"DateTime", "capDate"}, {"Copyright", "owner"}, {"ImageDescription", "comments"}};

std::string exrName(const std::string& name) {
  for (const auto& [library, exr] : kExrNames)
    if (name == library) return exr;
  return name;
}

// Plain text attributes; those of a format's own namespace ("tiff:...",
// "oiio:...") describe that file alone.
void carryText(const OIIO::ImageSpec& spec, FileMetadata& attributes) {
  for (const OIIO::ParamValue& p : spec.extra_attribs) {
    const std::string name = p.name().string();
    if (p.type() == OIIO::TypeDesc::STRING && name.find(':') == std::string::npos)
      attributes.setString(exrName(name), p.get_string());
  }
}

// The channel names a TIFF written by sorvel keeps in its description (TIFF
// has no channel names of its own), when they are as many as its channels.
std::vector<std::string> describedChannelNames(const OIIO::ImageSpec& spec) {
  const std::string description = spec.get_string_attribute("ImageDescription");
  if (description.rfind(kChannelNamesDescription, 0) != 0) return {};
  std::vector<std::string> names;
  std::stringstream list(description.substr(std::string(kChannelNamesDescription).size()));
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  if (static_cast<int>(names.size()) != spec.nchannels) return {};
  return names;
}

PartHeader partHeader(OIIO::ImageSpec spec) {
  if (const std::vector<std::string> names = describedChannelNames(spec); !names.empty()) {
    spec.channelnames = names;
    spec.erase_attribute("ImageDescription");
  }
  PartHeader part;
  part.view = spec.get_string_attribute("view");
  part.deep = spec.deep;
  part.windows = FileWindows{FileRect{spec.full_x, spec.full_y, spec.full_width, spec.full_height},
                             FileRect{spec.x, spec.y, spec.width, spec.height}};
  for (int c = 0; c < spec.nchannels; ++c) part.channels.push_back({spec.channelnames[c], spec.channelformat(c).c_str()});
  carryText(spec, part.attributes);
  return part;
}

class LibraryImageFile final : public ImageFile {
 public:
  explicit LibraryImageFile(std::unique_ptr<OIIO::ImageInput> in) : in_(std::move(in)) {
    for (int s = 0; in_->seek_subimage(s, 0); ++s) header_.parts.push_back(partHeader(in_->spec()));
    (void)in_->geterror();  // the failed seek past the last subimage is no error
    in_->seek_subimage(0, 0);
  }

  const FileHeader& header() const override { return header_; }

  bool readFlatPart(int part, const PixelDestination& to, std::string& why) override {
    const FileRect& data = header_.parts[part].windows.data;
    const int nch = static_cast<int>(header_.parts[part].channels.size());
    std::vector<float> pixels(static_cast<std::size_t>(data.width) * data.height * nch);
    if (!in_->read_image(part, 0, 0, nch, OIIO::TypeDesc::FLOAT, pixels.data())) {
      why = in_->geterror();
      return false;
    }
    // Rows apart on the library's threads (as many as the render uses).
    OIIO::parallel_for(0, data.height, [&](int j) {
      const float* row = pixels.data() + static_cast<std::size_t>(j) * data.width * nch;
      for (const PixelDestination::Plane& plane : to.planes) {
        char* dst = reinterpret_cast<char*>(to.at(plane, data.x, data.y + j));
        for (int i = 0; i < data.width; ++i, dst += to.xStride)
          *reinterpret_cast<float*>(dst) = row[static_cast<std::size_t>(i) * nch + plane.channel];
      }
    });
    return true;
  }

  bool lastBlockReads(int part, std::string& why) override {
    if (!in_->seek_subimage(part, 0)) {
      why = in_->geterror();
      return false;
    }
    const OIIO::ImageSpec spec = in_->spec();
    const int nch = spec.nchannels;
    const int last = spec.y + spec.height - 1;
    bool read = false;
    if (spec.tile_width > 0 && spec.tile_height > 0) {
      std::vector<float> tile(static_cast<std::size_t>(spec.tile_width) * spec.tile_height * nch);
      const int tileY = spec.y + (spec.height - 1) / spec.tile_height * spec.tile_height;
      read = in_->read_tiles(part, 0, spec.x, std::min(spec.x + spec.tile_width, spec.x + spec.width), tileY,
                             spec.y + spec.height, spec.z, spec.z + 1, 0, nch, OIIO::TypeDesc::FLOAT, tile.data());
    } else {
      std::vector<float> line(static_cast<std::size_t>(spec.width) * nch);
      read = in_->read_scanlines(part, 0, last, last + 1, spec.z, 0, nch, OIIO::TypeDesc::FLOAT, line.data());
    }
    if (!read) why = in_->geterror();
    return read;
  }

  bool readDeepPart(int, DeepSamples&, const DeepReadCheck&, std::string& why) override {
    why = "deep images are read from EXRs only";
    return false;
  }

 private:
  std::unique_ptr<OIIO::ImageInput> in_;
  FileHeader header_;
};

}  // namespace

std::unique_ptr<ImageFile> openLibraryImageFile(const std::string& path, std::string& why) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    why = OIIO::geterror();
    return nullptr;
  }
  return std::make_unique<LibraryImageFile>(std::move(in));
}

}  // namespace sorvel
