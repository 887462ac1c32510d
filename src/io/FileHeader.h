#pragma once

#include <string>
#include <vector>

#include "io/FileMetadata.h"
#include "io/FileWindows.h"
#include "io/PlanarImage.h"

namespace sorvel {

// A channel of a file part and how the file stores it: "half", "float",
// "uint" for EXRs, the image library's type name ("uint8", ...) for others.
struct FileChannel {
  std::string name;
  std::string type;
};

// The header of one part (an EXR part, another format's subimage).
struct PartHeader {
  std::string name;
  std::string view;
  bool deep = false;
  FileWindows windows;
  std::vector<FileChannel> channels;
  FileMetadata attributes;  // everything else the header says
  // The colour space its colour is turned scene-linear from on reading;
  // empty: taken as stored (EXRs, linear files, values that are no colour).
  std::string colourSpace;

  std::vector<std::string> channelNames() const;
};

// Every part of a file, and its views (its multiView attribute) when it has them.
struct FileHeader {
  std::vector<PartHeader> parts;
  std::vector<std::string> multiView;
};

// How a channel stored as `type` is kept: half as half, everything else as float.
SampleType sampleTypeOf(const std::string& type);

}  // namespace sorvel
