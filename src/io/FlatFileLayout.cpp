#include "io/FlatFileLayout.h"

#include <algorithm>

#include "host/Thread.h"
#include "io/FileChannels.h"
#include "io/FileProblems.h"

namespace sorvel {

using namespace DD::Image;

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::vector<std::string> multiViewAttribute(const OIIO::ImageSpec& spec) {
  std::vector<std::string> views;
  const OIIO::ParamValue* p = spec.find_attribute("multiView");
  if (!p || p->type().basetype != OIIO::TypeDesc::STRING) return views;
  const int count = static_cast<int>(p->type().numelements()) * p->nvalues();
  for (int i = 0; i < count; ++i) views.emplace_back(p->get_ustring(i).string());
  return views;
}

bool belongsTo(const LayoutPart& part, const std::string& view) {
  const std::string own = part.spec.get_string_attribute("view");
  return view.empty() || own.empty() || own == view;
}

SampleType sampleTypeOf(OIIO::TypeDesc type) {
  return type.basetype == OIIO::TypeDesc::HALF ? SampleType::Half : SampleType::Float;
}

bool sameDisplayWindow(const OIIO::ImageSpec& a, const OIIO::ImageSpec& b) {
  return a.full_x == b.full_x && a.full_y == b.full_y && a.full_width == b.full_width &&
         a.full_height == b.full_height;
}

// A file without views holds the same image for every view.
bool chooseView(const std::vector<std::string>& views, const std::string& asked, const std::string& path,
                std::string& chosen, std::string& problem) {
  if (asked.empty() || views.empty()) {
    chosen = views.empty() ? std::string() : views.front();
    return true;
  }
  if (std::find(views.begin(), views.end(), asked) == views.end()) {
    problem = quoted(path) + " has no view " + quoted(asked) + " (its views: " + joinNames(views) + ")";
    return false;
  }
  chosen = asked;
  return true;
}

void mapChannels(FlatFileLayout& layout) {
  std::vector<std::string> names;
  for (const LayoutPart& part : layout.parts) names.insert(names.end(), part.spec.channelnames.begin(), part.spec.channelnames.end());
  const std::vector<Channel> channels = mapFileChannels(names, false, &layout.ignored);
  std::size_t n = 0;
  for (std::size_t p = 0; p < layout.parts.size(); ++p) {
    const OIIO::ImageSpec& spec = layout.parts[p].spec;
    for (int c = 0; c < spec.nchannels; ++c, ++n)
      if (channels[n] != Chan_Black)
        layout.channels.push_back(LayoutChannel{p, c, channels[n], spec.channelnames[c], sampleTypeOf(spec.channelformat(c))});
  }
}

}  // namespace

std::vector<LayoutPart> fileParts(OIIO::ImageInput& in) {
  std::vector<LayoutPart> parts;
  for (int s = 0; in.seek_subimage(s, 0); ++s) parts.push_back(LayoutPart{s, in.spec()});
  (void)in.geterror();  // the failed seek past the last part is no error
  in.seek_subimage(0, 0);
  return parts;
}

std::vector<std::string> FlatFileLayout::channelNames() const {
  std::vector<std::string> names;
  for (const LayoutChannel& c : channels) names.push_back(c.name);
  return names;
}

std::vector<std::string> fileViews(OIIO::ImageInput& in) {
  std::vector<std::string> views = multiViewAttribute(in.spec());
  if (!views.empty()) return views;
  for (const LayoutPart& part : fileParts(in)) {
    const std::string view = part.spec.get_string_attribute("view");
    if (!view.empty() && std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
  }
  return views;
}

bool readFlatLayout(OIIO::ImageInput& in, const std::string& path, const std::string& view, FlatFileLayout& layout,
                    std::string& problem) {
  layout = FlatFileLayout{};
  if (!chooseView(fileViews(in), view, path, layout.view, problem)) return false;
  for (LayoutPart& part : fileParts(in))
    if (!part.spec.deep && belongsTo(part, layout.view)) layout.parts.push_back(std::move(part));
  if (layout.parts.empty()) {
    problem = quoted(path) + " is a deep image; a flat image is needed here";
    return false;
  }
  const OIIO::ImageSpec& first = layout.parts.front().spec;
  for (const LayoutPart& part : layout.parts) {
    if (!sameDisplayWindow(part.spec, first)) {
      problem = quoted(path) + ": its parts " + quoted(first.get_string_attribute("name")) + " and " +
                quoted(part.spec.get_string_attribute("name")) + " have different display windows";
      return false;
    }
    layout.box.merge(hostBox(part.spec));
  }
  layout.format = hostFormat(first);
  layout.origin = displayOrigin(first);
  layout.metadata = first.extra_attribs;
  if (!layout.view.empty()) layout.metadata.attribute("view", layout.view);
  mapChannels(layout);
  return true;
}

namespace {

void copyPart(const LayoutPart& part, const std::vector<float>& pixels, const FlatFileLayout& layout,
              std::size_t partIndex, PlanarImage& image) {
  const OIIO::ImageSpec& spec = part.spec;
  const Box box = hostBox(spec);
  const int nch = spec.nchannels;
  parallelFor(box.y(), box.t(), Thread::numCPUs, [&](int y) {
    const float* src = pixels.data() + static_cast<std::size_t>(fileRow(spec, y) - spec.y) * spec.width * nch;
    for (std::size_t p = 0; p < layout.channels.size(); ++p) {
      const LayoutChannel& c = layout.channels[p];
      if (c.part != partIndex) continue;
      float* dst = image.row(p, y) + box.x();
      for (int i = 0; i < box.w(); ++i) dst[i] = src[static_cast<std::size_t>(i) * nch + c.index];
    }
  });
}

// Whether the last line (or tile) of a part reads: a header claiming far
// more pixels than the file holds fails there, before memory for all of them
// is taken.
bool lastBlockReads(OIIO::ImageInput& in, const LayoutPart& part) {
  const OIIO::ImageSpec& spec = part.spec;
  const int nch = spec.nchannels;
  const int last = spec.y + spec.height - 1;
  if (spec.tile_width > 0 && spec.tile_height > 0) {
    std::vector<float> tile(static_cast<std::size_t>(spec.tile_width) * spec.tile_height * nch);
    const int tileY = spec.y + (spec.height - 1) / spec.tile_height * spec.tile_height;
    return in.read_tiles(part.subimage, 0, spec.x, std::min(spec.x + spec.tile_width, spec.x + spec.width), tileY,
                         spec.y + spec.height, spec.z, spec.z + 1, 0, nch, OIIO::TypeDesc::FLOAT, tile.data());
  }
  std::vector<float> line(static_cast<std::size_t>(spec.width) * nch);
  return in.read_scanlines(part.subimage, 0, last, last + 1, spec.z, 0, nch, OIIO::TypeDesc::FLOAT, line.data());
}

}  // namespace

bool readFlatPixels(OIIO::ImageInput& in, const std::string& path, const FlatFileLayout& layout, PlanarImage& image,
                    std::string& problem) {
  for (const LayoutPart& part : layout.parts)
    if (!lastBlockReads(in, part)) {
      problem = unreadablePixels(path, in.geterror());
      return false;
    }
  image = PlanarImage(layout.format, layout.box);
  for (const LayoutChannel& c : layout.channels) image.addPlane(c.channel, c.name, c.type);
  for (std::size_t p = 0; p < layout.parts.size(); ++p) {
    const LayoutPart& part = layout.parts[p];
    const int nch = part.spec.nchannels;
    std::vector<float> pixels(static_cast<std::size_t>(part.spec.width) * part.spec.height * nch);
    if (!in.read_image(part.subimage, 0, 0, nch, OIIO::TypeDesc::FLOAT, pixels.data())) {
      problem = unreadablePixels(path, in.geterror());
      return false;
    }
    copyPart(part, pixels, layout, p, image);
  }
  return true;
}

}  // namespace sorvel
