#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/Box.h"
#include "io/FileWindows.h"

namespace sorvel {

struct ChannelSummary {
  std::string name;
  std::string type;  // as the file stores it: half, float, uint
};

// One part of a file; its data window in host coordinates.
struct PartSummary {
  std::string name;
  std::string view;
  bool deep = false;
  DD::Image::Box box;
  std::vector<ChannelSummary> channels;
};

struct Percentile {
  int percent;
  float value;
};

// The values of a depth channel (every sample's front of a deep image).
struct DepthStatistics {
  std::string channel;
  std::size_t values = 0;
  std::size_t finite = 0;
  std::size_t infinite = 0;  // +-inf and the largest float, as renderers write sky
  std::size_t nan = 0;
  float min = 0.0f, max = 0.0f;  // of the finite values below the largest float
  std::vector<Percentile> percentiles;
  std::string style;  // what the values look like: "distance", "1/z" or "unknown"
  std::string why;    // the reason for the style
};

// The samples of a deep image.
struct DeepStatistics {
  std::size_t pixels = 0;
  std::size_t emptyPixels = 0;
  std::size_t samples = 0;
  std::size_t maxSamplesPerPixel = 0;
  double meanSamplesPerPixel = 0.0;  // over the pixels that have samples
  std::size_t volumetric = 0;        // samples whose back lies behind their front
  std::size_t unsortedPixels = 0;    // pixels not stored nearest first
  float zMin = 0.0f, zMax = 0.0f;    // nearest front, farthest back (finite values)
};

// What `sorvel info` reports of a file, in host coordinates (rows
// bottom-up, the format at (0, 0)); plain values so other front ends can
// hand it on as they are.
struct FileStatistics {
  std::string path;
  DD::Image::Format format;
  DD::Image::Box box;         // of the image read (all parts of the view, or the deep part)
  DisplayOrigin origin;       // where the file's display window starts, in its own coordinates
  std::vector<std::string> views;
  std::string view;           // the view read
  bool deep = false;
  std::vector<PartSummary> parts;
  std::vector<ChannelSummary> channels;  // of the image read, as the host numbers them
  std::optional<DepthStatistics> depth;
  std::optional<DeepStatistics> deepSamples;
};

enum class StatisticsOutcome { Gathered, Unreadable, NotInFile };

// Reads the file (the parts of `view`, empty: its default view; a deep
// file's first deep part) and gathers its statistics; the depth is
// `depthChannel` (empty: Z, none when the file has no Z). Unreadable or
// NotInFile (no such view or channel) with a message naming the file.
StatisticsOutcome fileStatistics(const std::string& path, const std::string& view, const std::string& depthChannel,
                                 FileStatistics& statistics, std::string& problem);

// Depth statistics of raw values.
DepthStatistics depthStatistics(const std::string& channel, std::vector<float> values);

}  // namespace sorvel
