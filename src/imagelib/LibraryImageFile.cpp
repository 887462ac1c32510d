#include "imagelib/LibraryImageFile.h"

#include "imagelib/ChannelNamesDescription.h"
#include "imagelib/ColourConfig.h"

#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>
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

// The colour space a part's colour is turned scene-linear from: the one
// asked for, else the one its header names when that is an encoding (8-bit
// PNG and JPEG: sRGB; a PNG's gamma: "Gamma2.2"); empty when its values are
// taken as stored (linear or unlabelled files, a float TIFF, what has no
// colour).
std::string encodedColourSpace(const OIIO::ImageSpec& spec, const ReadColour& colour) {
  if (!colour.convert || spec.nchannels < 3) return {};
  if (!colour.colourSpace.empty()) return colour.colourSpace;
  const std::string named = spec.get_string_attribute("oiio:ColorSpace");
  if (OIIO::Strutil::iequals(named, "GammaCorrected"))
    return OIIO::Strutil::fmt::format("Gamma{}", spec.get_float_attribute("oiio:Gamma", 1.0f));
  for (const char* linear : {"", "linear", "scene_linear"})
    if (OIIO::Strutil::iequals(named, linear)) return {};
  return named;
}

PartHeader partHeader(OIIO::ImageSpec spec, const ReadColour& colour) {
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
  part.colourSpace = encodedColourSpace(spec, colour);
  carryText(spec, part.attributes);
  return part;
}

// Colour is rendered scene-linear and premultiplied, as EXRs hold it. The
// file is read with its alpha as stored, so a PNG's unassociated colour is
// premultiplied here in float, not in its 8-bit codes: every channel but
// alpha, as the library itself would.
bool toWorkingSpace(const OIIO::ImageSpec& file, const std::string& colourSpace, std::vector<float>& pixels,
                    std::string& why) {
  const bool unassociated = file.alpha_channel >= 0 && file.get_int_attribute("oiio:UnassociatedAlpha") != 0;
  const ColourPixels colour{pixels.data(), file.width, file.height, file.nchannels, file.alpha_channel};
  const ColourAlpha alpha = unassociated ? ColourAlpha::unassociated : ColourAlpha::premultiplied;
  if (!colourSpace.empty() && !ColourConfig::get().toSceneLinear(colourSpace, colour, alpha, why)) {
    why = "cannot turn its " + colourSpace + " colour scene-linear: " + why;
    return false;
  }
  if (unassociated)
    for (std::size_t i = 0; i < pixels.size(); i += file.nchannels)
      for (int c = 0; c < file.nchannels; ++c)
        if (c != file.alpha_channel) pixels[i + c] *= pixels[i + file.alpha_channel];
  return true;
}

class LibraryImageFile final : public ImageFile {
 public:
  LibraryImageFile(std::unique_ptr<OIIO::ImageInput> in, const ReadColour& colour) : in_(std::move(in)) {
    for (int s = 0; in_->seek_subimage(s, 0); ++s) header_.parts.push_back(partHeader(in_->spec(), colour));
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
    if (!toWorkingSpace(in_->spec(part, 0), header_.parts[part].colourSpace, pixels, why)) return false;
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

std::unique_ptr<ImageFile> openLibraryImageFile(const std::string& path, const ReadColour& colour,
                                               std::string& why) {
  OIIO::ImageSpec alphaAsStored;
  alphaAsStored.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &alphaAsStored);
  if (!in) {
    why = OIIO::geterror();
    return nullptr;
  }
  return std::make_unique<LibraryImageFile>(std::move(in), colour);
}

}  // namespace sorvel
