/*
 * Gathers what a file holds and how its depth values are spread. fileStatistics opens the file,
 * lists its parts and views, then takes the flat or the deep path. Each path fills in the format,
 * box and channels first and reads pixels only if it finds a depth channel. Both hand their depth
 * values to depthStatistics, which sorts them, takes percentiles and guesses the depth style. The
 * outcome tells a view or channel the file lacks from a file that cannot be read.
 */
#include "io/FileStatistics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "io/FileChannels.h"
#include "io/FileProblems.h"
#include "io/FlatFileLayout.h"

namespace sorvel {

using namespace DD::Image;

namespace {

// Counts FLT_MAX and infinity of either sign as infinitely far; 1e30 is still finite. NaN gives
// false, so callers test for it separately.
bool isInfinitelyFar(float v) { return std::isinf(v) || std::fabs(v) >= FLT_MAX; }

PartSummary partSummary(const PartHeader& header) {
  PartSummary part{header.name, header.view, header.deep, hostBox(header.windows), {}};
  for (const FileChannel& c : header.channels) part.channels.push_back({c.name, c.type});
  return part;
}

// Needs the counts, min and max filled in already. The order matters: min and max mean nothing
// without finite values, and one infinite value decides for distance even if the rest lie in [0,
// 1]. Values from 0.2 to 0.9 give 1/z, values from 0.5 to 40 give distance.
void guessStyle(DepthStatistics& d) {
  if (d.finite == 0) {
    d.style = d.infinite > 0 ? "distance" : "unknown";
    d.why = d.infinite > 0 ? "every value is infinitely far" : "no finite values";
  } else if (d.infinite > 0) {
    d.style = "distance";
    d.why = "it has infinitely far values, as distance depth writes where nothing was hit";
  } else if (d.min >= 0.0f && d.max <= 1.0f) {
    d.style = "1/z";
    d.why = "every value lies in [0, 1], as 1/z depth does (0 where nothing was hit)";
  } else {
    d.style = "distance";
    d.why = "it has values beyond [0, 1]";
  }
}

// Without an asked name it looks for the host channel `fallback`, otherwise for the file's own
// spelling of the name. It returns false only when an asked name is missing; true with index -1
// means the file simply has no depth. Both vectors must run in the same order.
bool chooseDepth(const std::vector<ChannelSummary>& channels, const std::vector<Channel>& hostChannels,
                 const std::string& asked, Channel fallback, int& index) {
  index = -1;
  for (std::size_t c = 0; c < channels.size(); ++c)
    if (asked.empty() ? hostChannels[c] == fallback : channels[c].name == asked) index = static_cast<int>(c);
  return index >= 0 || asked.empty();
}

std::string noChannel(const std::string& path, const std::string& name, const std::vector<ChannelSummary>& channels) {
  std::vector<std::string> names;
  for (const ChannelSummary& c : channels) names.push_back(c.name);
  return "'" + path + "' has no channel '" + name + "' (its channels: " + joinNames(names) + ")";
}

StatisticsOutcome flatStatistics(ImageFile& in, const std::string& view, const std::string& depthChannel,
                                 FileStatistics& st, std::string& problem) {
  FlatFileLayout layout;
  if (!readFlatLayout(in.header(), st.path, view, layout, problem)) return StatisticsOutcome::NotInFile;
  st.format = layout.format;
  st.box = layout.box;
  st.origin = layout.origin;
  st.view = layout.view;
  std::vector<Channel> hostChannels;
  for (const LayoutChannel& c : layout.channels) {
    // The layout's part and index lead back to the header entry, which knows the stored type.
    st.channels.push_back({c.name, layout.parts[c.part].header.channels[c.index].type});
    hostChannels.push_back(c.channel);
  }
  int depth = -1;
  if (!chooseDepth(st.channels, hostChannels, depthChannel, Chan_Z, depth)) {
    problem = noChannel(st.path, depthChannel, st.channels);
    return StatisticsOutcome::NotInFile;
  }
  // A file without depth is a success, and its pixels are not read.
  if (depth < 0) return StatisticsOutcome::Gathered;
  PlanarImage image;
  if (!readFlatPixels(in, st.path, layout, image, problem)) return StatisticsOutcome::Unreadable;
  // The index found among the channels also picks the plane, so planes must come in the layout's
  // channel order.
  const PlaneValues& depths = image.planes()[depth].values;
  st.depth = depthStatistics(st.channels[depth].name, std::vector<float>(depths.begin(), depths.end()));
  return StatisticsOutcome::Gathered;
}

// Sample counts, volumetric samples, stored order and Z range; every
// sample's front gathered into `fronts`.
DeepStatistics deepSampleStatistics(const DeepSamples& data, int front, int back, std::vector<float>& fronts) {
  DeepStatistics d;
  d.pixels = static_cast<std::size_t>(data.pixels());
  // The limits start the wrong way round, so zMin <= zMax holds below only once finite values have
  // been seen.
  float zMin = FLT_MAX, zMax = -FLT_MAX;
  for (std::int64_t p = 0; p < data.pixels(); ++p) {
    const int n = static_cast<int>(data.samples(p));
    d.samples += n;
    d.maxSamplesPerPixel = std::max<std::size_t>(d.maxSamplesPerPixel, n);
    if (n == 0) ++d.emptyPixels;
    bool sorted = true;
    for (int s = 0; s < n; ++s) {
      // Without a back channel each sample ends where it starts, so none counts as volumetric.
      const float z = data.value(p, front, s), zBack = back < 0 ? z : data.value(p, back, s);
      fronts.push_back(z);
      if (zBack > z) ++d.volumetric;
      // Equal fronts still count as sorted. A pixel with fronts 1, 3, 2 is unsorted and is counted
      // once, however many steps go backwards.
      if (s > 0 && z < data.value(p, front, s - 1)) sorted = false;
      // The near end of the range comes from fronts and the far end from backs. isfinite is there
      // to keep out NaN, which isInfinitelyFar lets through.
      if (!isInfinitelyFar(z) && std::isfinite(z)) zMin = std::min(zMin, z);
      if (!isInfinitelyFar(zBack) && std::isfinite(zBack)) zMax = std::max(zMax, zBack);
    }
    if (!sorted) ++d.unsortedPixels;
  }
  const std::size_t filled = d.pixels - d.emptyPixels;
  // The mean is over pixels that have samples: 12 samples in 10 pixels, 4 of them empty, give 2.
  // An image without samples gives 0 instead of dividing by zero.
  d.meanSamplesPerPixel = filled ? static_cast<double>(d.samples) / static_cast<double>(filled) : 0.0;
  if (zMin <= zMax) {
    d.zMin = zMin;
    d.zMax = zMax;
  }
  return d;
}

StatisticsOutcome deepStatistics(ImageFile& in, const std::string& view, FileStatistics& st, std::string& problem) {
  const int number = deepPartOfView(in.header(), st.path, view, problem);
  if (number < 0) return StatisticsOutcome::NotInFile;
  const PartHeader& part = in.header().parts[number];
  st.deep = true;
  st.format = hostFormat(part.windows);
  st.box = hostBox(part.windows);
  st.origin = displayOrigin(part.windows);
  st.view = part.view;
  // Mapped as deep, so that Z becomes Chan_DeepFront and ZBack becomes Chan_DeepBack, which the
  // loop below looks for.
  const std::vector<Channel> channels = mapFileChannels(part.channelNames(), true);
  int front = -1, back = -1;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    st.channels.push_back({part.channels[c].name, part.channels[c].type});
    if (channels[c] == Chan_DeepFront) front = static_cast<int>(c);
    if (channels[c] == Chan_DeepBack) back = static_cast<int>(c);
  }
  // Without a front there is no depth to measure; the header's facts are the whole result, and no
  // samples are read.
  if (front < 0) return StatisticsOutcome::Gathered;
  DeepSamples data;
  std::string why;
  if (!in.readDeepPart(number, data, {}, why)) {
    problem = unreadablePixels(st.path, why);
    return StatisticsOutcome::Unreadable;
  }
  std::vector<float> fronts;
  st.deepSamples = deepSampleStatistics(data, front, back, fronts);
  // Every sample's front counts as one depth value, so pixels with many samples weigh more in the
  // percentiles.
  st.depth = depthStatistics(st.channels[front].name, std::move(fronts));
  return StatisticsOutcome::Gathered;
}

}  // namespace

DepthStatistics depthStatistics(const std::string& channel, std::vector<float> values) {
  DepthStatistics d;
  d.channel = channel;
  d.values = values.size();
  std::vector<float> finite;
  for (float v : values) {
    // Each value falls in exactly one class, so nan, infinite and finite add up to `values`. NaN
    // must stay out of the sort below, which needs values that can be ordered.
    if (std::isnan(v))
      ++d.nan;
    else if (isInfinitelyFar(v))
      ++d.infinite;
    else
      finite.push_back(v);
  }
  d.finite = finite.size();
  if (!finite.empty()) {
    std::sort(finite.begin(), finite.end());
    d.min = finite.front();
    d.max = finite.back();
    for (int percent : {1, 5, 25, 50, 75, 95, 99}) {
      // Takes the nearest stored value, without interpolating. With 5 values, 25 percent gives
      // 0.25 * 4 = rank 1, and 95 percent gives 3.8, rounded to rank 4, the largest.
      const auto rank = static_cast<std::size_t>(std::lround(percent / 100.0 * static_cast<double>(finite.size() - 1)));
      d.percentiles.push_back({percent, finite[rank]});
    }
  }
  guessStyle(d);
  return d;
}

StatisticsOutcome fileStatistics(const std::string& path, const std::string& view, const std::string& depthChannel,
                                 FileStatistics& statistics, std::string& problem) {
  // Starts afresh, so nothing from an earlier file remains. On failure, the fields gathered up to
  // that point stay filled in.
  statistics = FileStatistics{};
  statistics.path = path;
  // Depth statistics are of the values as stored, as a depth file is read.
  auto in = openImageFile(path, problem, ReadColour{false, {}});
  if (!in) return StatisticsOutcome::Unreadable;
  const FileHeader& header = in->header();
  statistics.views = fileViews(header);
  for (const PartHeader& p : header.parts) statistics.parts.push_back(partSummary(p));
  // One flat part is enough to send a file down the flat path; the deep path is for files whose
  // parts are all deep.
  const bool allDeep = std::all_of(header.parts.begin(), header.parts.end(), [](const PartHeader& p) { return p.deep; });
  if (!allDeep) return flatStatistics(*in, view, depthChannel, statistics, problem);
  return deepStatistics(*in, view, statistics, problem);
}

}  // namespace sorvel
