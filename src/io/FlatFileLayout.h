#pragma once

#include <string>
#include <vector>

#include "host/Box.h"
#include "host/Channel.h"
#include "io/FileHeader.h"
#include "io/FileWindows.h"
#include "io/ImageFile.h"
#include "io/PlanarImage.h"

namespace sorvel {

// A part of a file read as part of one image: its number and header.
struct LayoutPart {
  int number = 0;
  PartHeader header;
};

// A channel read from a file: the part it lies in (index into the layout's
// parts), its index there, its host channel, its name and how it is stored.
struct LayoutChannel {
  std::size_t part = 0;
  int index = 0;
  DD::Image::Channel channel = DD::Image::Chan_Black;
  std::string name;
  SampleType type = SampleType::Float;
};

// The flat parts of a file that make one image, as the host reads a
// multi-part file: every part of one view (parts without a view belong to
// all of them) merged into one channel set under the parts' channel names.
// The box is the union of the parts' data windows; the format is their
// common display window, moved to (0, 0).
struct FlatFileLayout {
  DD::Image::Format format;
  DD::Image::Box box;
  DisplayOrigin origin;
  std::string view;  // the view read; empty when the file has none
  std::vector<LayoutPart> parts;
  std::vector<LayoutChannel> channels;
  std::vector<std::string> ignored;  // channel names that repeat earlier ones
  FileMetadata metadata;             // the first part's attributes

  std::vector<std::string> channelNames() const;
};

// The views of a file (its multiView attribute, or the parts' views in the
// order they appear); the first is the default.
std::vector<std::string> fileViews(const FileHeader& header);

// The deep part of `view` (empty: the file's default view) a deep image is
// read from: the first deep part of that view or of none (a file without
// views has every deep part in each view). -1 with a message naming the file
// when it has no deep part, no such view, or no deep part in it.
int deepPartOfView(const FileHeader& header, const std::string& path, const std::string& view, std::string& problem);

// The layout of `view` (empty: the file's default view) of a file with
// `header`; a file without views reads whole whatever the view. False with a
// message naming the file when it has no flat part, no such view, or parts
// whose display windows differ.
bool readFlatLayout(const FileHeader& header, const std::string& path, const std::string& view,
                    FlatFileLayout& layout, std::string& problem);

// Every channel of the layout over its box; inside the box but outside a
// part's own data window the part's channels read 0, as in the host.
bool readFlatPixels(ImageFile& in, const std::string& path, const FlatFileLayout& layout, PlanarImage& image,
                    std::string& problem);

}  // namespace sorvel
