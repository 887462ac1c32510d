/*
 * Works out which parts and channels of a file header form one flat image of a view, then reads
 * their pixels into planes. readFlatLayout settles the view first, then collects parts, checks and
 * merges their windows, and maps channels last; readFlatPixels follows that layout without
 * choosing anything again. The order of the layout's channels is also the order of the image's
 * planes, which is how each part's data finds its place. Failures come back as false, or -1 for a
 * deep part, with a message in `problem`.
 */
#include "io/FlatFileLayout.h"

#include <algorithm>

#include "io/ExrSliceOrigin.h"
#include "io/FileChannels.h"
#include "io/FileProblems.h"

namespace sorvel {

using namespace DD::Image;

namespace {

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The chosen view is empty when the file names no views, and then every part is taken.
bool belongsTo(const LayoutPart& part, const std::string& view) {
  const std::string& own = part.header.view;
  return view.empty() || own.empty() || own == view;
}

bool sameDisplayWindow(const FileRect& a, const FileRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A file without views holds the same image for every view.
bool chooseView(const std::vector<std::string>& views, const std::string& asked, const std::string& path,
                std::string& chosen, std::string& problem) {
  // An empty request gets the first view. Without views in the file `chosen` stays empty even for
  // a named request, so asking for a view there is no error.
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

// A channel name's dot-separated components.
std::vector<std::string> nameParts(const std::string& name) {
  // Starts with one empty component, so the result is never empty: "R" gives one component and
  // "layer.right.R" three.
  std::vector<std::string> parts{std::string()};
  for (char c : name) {
    if (c == '.') parts.emplace_back();
    else parts.back().push_back(c);
  }
  return parts;
}

// Under the multi-view naming of a part that has no view of its own, the
// view a channel belongs to: "R" the default view's, "right.R" and
// "layer.right.R" right's; empty for "layer.R", which is every view's.
std::string channelView(const std::vector<std::string>& parts, const std::vector<std::string>& views) {
  // Needs at least one view; viewChannels calls this only when `views` is not empty.
  if (parts.size() == 1) return views.front();
  const std::string& named = parts[parts.size() - 2];
  return std::find(views.begin(), views.end(), named) != views.end() ? named : std::string();
}

// The part's channels that belong to the view read, by the names the view
// gives them ("right.R" read as R for the right view); every channel when
// the part has a view of its own or the file has none.
std::vector<std::pair<int, std::string>> viewChannels(const PartHeader& part, const std::vector<std::string>& views,
                                                      const std::string& view) {
  std::vector<std::pair<int, std::string>> kept;
  for (std::size_t c = 0; c < part.channels.size(); ++c) {
    const std::string& name = part.channels[c].name;
    std::vector<std::string> parts = nameParts(name);
    // With views left and right and right being read, "R" belongs to left and is dropped,
    // "right.R" becomes "R", "layer.right.R" becomes "layer.R" and "layer.R" stays as it is. In a
    // part with a view of its own every channel counts as that view's, but a view component before
    // the last one is still removed.
    const std::string own = views.empty() || !part.view.empty() ? view : channelView(parts, views);
    if (!own.empty() && own != view) continue;
    if (parts.size() > 1 && !own.empty() && parts[parts.size() - 2] == own) {
      parts.erase(parts.end() - 2);
      std::string shortName;
      for (const std::string& p : parts) shortName += (shortName.empty() ? "" : ".") + p;
      kept.emplace_back(static_cast<int>(c), shortName);
    } else {
      kept.emplace_back(static_cast<int>(c), name);
    }
  }
  return kept;
}

// Names from all parts are gathered into one list and mapped in a single call, so a name repeated
// in a later part is seen as a repeat. `n` walks the result in the same order as the names were
// gathered and must advance for dropped channels too, or later channels would get their
// neighbours' host channels.
void mapChannels(FlatFileLayout& layout, const std::vector<std::string>& views) {
  std::vector<std::vector<std::pair<int, std::string>>> perPart;
  std::vector<std::string> names;
  for (const LayoutPart& part : layout.parts) {
    perPart.push_back(viewChannels(part.header, views, layout.view));
    for (const auto& [index, name] : perPart.back()) names.push_back(name);
  }
  const std::vector<Channel> channels = mapFileChannels(names, false, &layout.ignored);
  std::size_t n = 0;
  for (std::size_t p = 0; p < layout.parts.size(); ++p) {
    const std::vector<FileChannel>& own = layout.parts[p].header.channels;
    for (const auto& [index, name] : perPart[p]) {
      if (channels[n] != Chan_Black)
        layout.channels.push_back(LayoutChannel{p, index, channels[n], name, sampleTypeOf(own[index].type)});
      ++n;
    }
  }
}

}  // namespace

std::vector<std::string> FlatFileLayout::channelNames() const {
  std::vector<std::string> names;
  for (const LayoutChannel& c : channels) names.push_back(c.name);
  return names;
}

// A multiView attribute wins outright; only without one are the parts' own views collected, each
// once.
std::vector<std::string> fileViews(const FileHeader& header) {
  std::vector<std::string> views = header.multiView;
  if (!views.empty()) return views;
  for (const PartHeader& part : header.parts)
    if (!part.view.empty() && std::find(views.begin(), views.end(), part.view) == views.end())
      views.push_back(part.view);
  return views;
}

// The checks run from general to specific, so the message tells a flat file from an unknown view,
// and that from a view that has no deep part. The result is the part's number in the file, counted
// over flat and deep parts alike.
int deepPartOfView(const FileHeader& header, const std::string& path, const std::string& view, std::string& problem) {
  const auto& parts = header.parts;
  if (std::none_of(parts.begin(), parts.end(), [](const PartHeader& p) { return p.deep; })) {
    problem = quoted(path) + " is a flat image; a deep image is needed here";
    return -1;
  }
  std::string chosen;
  if (!chooseView(fileViews(header), view, path, chosen, problem)) return -1;
  const auto deep = std::find_if(parts.begin(), parts.end(), [&](const PartHeader& p) {
    return p.deep && (chosen.empty() || p.view.empty() || p.view == chosen);
  });
  if (deep == parts.end()) {
    problem = quoted(path) + " has no deep part of the view " + quoted(chosen);
    return -1;
  }
  return static_cast<int>(deep - parts.begin());
}

bool readFlatLayout(const FileHeader& header, const std::string& path, const std::string& view,
                    FlatFileLayout& layout, std::string& problem) {
  layout = FlatFileLayout{};
  const std::vector<std::string> views = fileViews(header);
  if (!chooseView(views, view, path, layout.view, problem)) return false;
  for (std::size_t p = 0; p < header.parts.size(); ++p) {
    // The number kept is the part's place in the file, which can differ from its place in the
    // layout: if part 0 is deep and part 1 flat, layout part 0 has number 1. Reading goes by the
    // number, while LayoutChannel::part is the layout index.
    LayoutPart part{static_cast<int>(p), header.parts[p]};
    if (!part.header.deep && belongsTo(part, layout.view)) layout.parts.push_back(std::move(part));
  }
  if (layout.parts.empty()) {
    problem = quoted(path) + " is a deep image; a flat image is needed here";
    return false;
  }
  const PartHeader& first = layout.parts.front().header;
  // The windows must agree in origin as well as size, because one format and one origin, taken
  // from the first part, serve the whole image. Data windows may differ and are merged.
  for (const LayoutPart& part : layout.parts) {
    if (!sameDisplayWindow(part.header.windows.display, first.windows.display)) {
      problem = quoted(path) + ": its parts " + quoted(first.name) + " and " + quoted(part.header.name) +
                " have different display windows";
      return false;
    }
    layout.box.merge(hostBox(part.header.windows));
  }
  layout.format = hostFormat(first.windows);
  layout.origin = displayOrigin(first.windows);
  layout.metadata = first.attributes;
  if (!layout.view.empty()) layout.metadata.setString("view", layout.view);
  // Has to come after the view and the parts are set, as both decide which channels are kept and
  // under what names.
  mapChannels(layout, views);
  return true;
}

namespace {

// The image's planes of the part's channels, addressed by file pixel: host
// rows run bottom-up, so the file's rows run backwards.
PixelDestination destinationOf(std::size_t partIndex, const FlatFileLayout& layout, PlanarImage& image) {
  // The box's lowest row is the largest file row, so the first value of a plane is tied to that
  // row and a step down the file moves back one plane row. For a box 640 wide, yStride is -4 * 640
  // = -2560 bytes.
  const FileWindows& windows = layout.parts[partIndex].header.windows;
  const Box& box = image.box();
  PixelDestination to;
  to.xStride = sizeof(float);
  to.yStride = -static_cast<std::ptrdiff_t>(sizeof(float)) * box.w();
  // `p` indexes both the layout's channels and the image's planes, so the planes must have been
  // added in channel order, one for each channel.
  for (std::size_t p = 0; p < layout.channels.size(); ++p) {
    const LayoutChannel& c = layout.channels[p];
    if (c.part != partIndex) continue;
    // A plane's first value is host pixel (box x, box y).
    const char* origin = sliceOrigin(image.planes()[p].values.data(), fileColumn(windows, box.x()),
                                     fileRow(windows, box.y()), to.xStride, to.yStride);
    to.planes.push_back({c.index, reinterpret_cast<std::uintptr_t>(origin)});
  }
  return to;
}

}  // namespace

bool readFlatPixels(ImageFile& in, const std::string& path, const FlatFileLayout& layout, PlanarImage& image,
                    std::string& problem) {
  std::string why;
  // All parts are probed before the image is made, so a header that claims more pixels than the
  // file holds fails before memory for them is taken.
  for (const LayoutPart& part : layout.parts)
    if (!in.lastBlockReads(part.number, why)) {
      problem = unreadablePixels(path, why);
      return false;
    }
  image = PlanarImage(layout.format, layout.box);
  for (const LayoutChannel& c : layout.channels) image.addPlane(c.channel, c.name, c.type);
  for (std::size_t p = 0; p < layout.parts.size(); ++p) {
    const PixelDestination to = destinationOf(p, layout, image);
    // A part whose channels were all dropped has no planes to fill and is not read.
    if (!to.planes.empty() && !in.readFlatPart(layout.parts[p].number, to, why)) {
      problem = unreadablePixels(path, why);
      return false;
    }
  }
  return true;
}

}  // namespace sorvel
