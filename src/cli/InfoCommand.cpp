/*
 * Gathers the statistics of one image file and prints them as text for people or as JSON for
 * scripts. One call fills a single FileStatistics, and the printing functions only read it, so
 * both forms report the same numbers. The text goes from the file as a whole to its parts, then to
 * depth and deep samples where the file has them.
 */
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/JsonOutput.h"
#include "io/FileChannels.h"
#include "io/FileStatistics.h"

namespace sorvel {

using namespace DD::Image;

namespace {

std::string boxText(const Box& box) {
  // An empty box has no meaningful corners to print. Otherwise a box from 0,0 to 7,5 gives "0,0 to
  // 7,5 (7x5)".
  if (box.empty()) return "empty";
  return std::to_string(box.x()) + "," + std::to_string(box.y()) + " to " + std::to_string(box.r()) + "," +
         std::to_string(box.t()) + " (" + std::to_string(box.w()) + "x" + std::to_string(box.h()) + ")";
}

std::string channelText(const std::vector<ChannelSummary>& channels) {
  std::vector<std::string> names;
  for (const ChannelSummary& c : channels) names.push_back(c.name + " " + c.type);
  return joinNames(names);
}

void printWindows(const FileStatistics& st) {
  std::printf("%s: %s image\n", st.path.c_str(), st.deep ? "deep" : "flat");
  std::printf("  format  %dx%d", st.format.w(), st.format.h());
  if (st.origin.x != 0 || st.origin.y != 0)
    std::printf("  (the file's display window starts at %d,%d; moved to 0,0)", st.origin.x, st.origin.y);
  std::printf("\n  box     %s  (x,y to r,t; host coordinates, rows bottom-up)\n", boxText(st.box).c_str());
  // An empty view name means that no single view was picked, hence "all".
  if (!st.views.empty())
    std::printf("  views   %s; read: %s\n", joinNames(st.views).c_str(), st.view.empty() ? "all" : st.view.c_str());
  std::printf("  channels  %s\n", channelText(st.channels).c_str());
}

void printParts(const FileStatistics& st) {
  // A single part would only repeat the window and channel lines above.
  if (st.parts.size() < 2) return;
  std::printf("  parts   %zu\n", st.parts.size());
  for (std::size_t i = 0; i < st.parts.size(); ++i) {
    const PartSummary& p = st.parts[i];
    // The view's caption and name are both empty for a part without a view, so the line closes up.
    std::printf("    %zu %s%s%s  %s  box %s\n      %s\n", i, p.name.empty() ? "(unnamed)" : p.name.c_str(),
                p.view.empty() ? "" : "  view ", p.view.c_str(), p.deep ? "deep" : "flat", boxText(p.box).c_str(),
                channelText(p.channels).c_str());
  }
}

void printDepth(const DepthStatistics& d, bool deep) {
  std::printf("  depth %s%s: %zu values, %zu finite, %zu infinitely far, %zu NaN\n", d.channel.c_str(),
              deep ? " (sample fronts)" : "", d.values, d.finite, d.infinite, d.nan);
  // The range and percentiles describe finite values only; with none there is nothing to show.
  if (d.finite > 0) {
    std::printf("    range %s to %s\n    percentiles", numberText(d.min).c_str(), numberText(d.max).c_str());
    for (const Percentile& p : d.percentiles) std::printf("  %d%% %s", p.percent, numberText(p.value).c_str());
    std::printf("\n");
  }
  std::printf("    looks like %s: %s\n", d.style.c_str(), d.why.c_str());
  if (d.style == "1/z") std::printf("    (render with --set \"depthStyle=1/z\")\n");
}

void printDeep(const DeepStatistics& d) {
  std::printf("  deep samples: %zu in %zu pixels (%zu empty); per pixel mean %s, max %zu\n", d.samples, d.pixels,
              d.emptyPixels, numberText(d.meanSamplesPerPixel).c_str(), d.maxSamplesPerPixel);
  std::printf("    volumetric samples %zu, unsorted pixels %zu, Z range %s to %s\n", d.volumetric, d.unsortedPixels,
              numberText(d.zMin).c_str(), numberText(d.zMax).c_str());
}

}  // namespace

int runInfoCommand(const InfoCommandOptions& options) {
  FileStatistics st;
  std::string problem;
  // The status tells the failures apart: 3 when the file cannot be read, 2 when it can but does
  // not hold what was asked for.
  switch (fileStatistics(options.file, options.view, options.depthChannel, st, problem)) {
    case StatisticsOutcome::Unreadable: return reportError(problem, 3);
    case StatisticsOutcome::NotInFile: return reportError(problem, 2);
    case StatisticsOutcome::Gathered: break;
  }
  // Returns before any text is printed, so standard output holds nothing but the JSON document.
  if (options.json) {
    std::printf("%s\n", fileInfoJson(st).dump(2).c_str());
    return kExitDone;
  }
  printWindows(st);
  printParts(st);
  // Depth and deep samples are optional and independent: the lack of depth is stated, the lack of
  // deep samples passed over.
  if (st.depth) printDepth(*st.depth, st.deep);
  else std::printf("  depth: none (no channel Z)\n");
  if (st.deepSamples) printDeep(*st.deepSamples);
  return 0;
}

}  // namespace sorvel
