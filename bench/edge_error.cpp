// The edge measure: how far the flat defocus of a frame is from the picture
// a real lens draws of the same scene, in the band around depth edges,
// outside it and over the frame, for the default and each way of drawing
// edges.
//
//   edge_error --flat FLAT.exr --reference REF.exr [--settings LENS]...
//              [--set KNOB=VALUE]... [--crops DIR] [--crop X,Y,W,H]... [--threads T]
//
// FLAT is the frame as a renderer writes it (R, G, B and Z, the nearest
// sample's depth), REF the same scene through the lens (R, G, B), LENS the
// settings file giving the defocus that lens (lens_reference makes all
// three for its scenes; any scene made the same way is measured the same
// way). The edge band: every pixel within the larger blur radius (plus one)
// of a depth discontinuity, a pair of neighbours whose blurs, signed by side
// of the focal plane, differ by more than 2 px. The error: the mean over
// pixels of |R - R'| + |G - G'| + |B - B'|, over 3, in the files' linear
// values; "dim band" counts only the band's pixels the reference holds at
// most 1 in every channel (the rims of bright lights' discs, off by a
// fraction of their value wherever the kernel's edge differs from the
// aperture's, weigh heavily in the band's mean); "light %" is the share of
// the band's error on its other pixels. With --crops, writes DIR/crop-N.png for the windows of the largest
// default band error (or the --crop windows, X, Y from the top left): side
// by side at 3x, reference | each render in the order printed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_node.h"
#include "io/ImageFileReader.h"
#include "io/PngPreview.h"
#include "lens/BlurForDepth.h"
#include "defocus/DefocusInputs.h"
#include "defocus/DefocusSetup.h"
#include "defocus/FlatDefocusFrame.h"
#include "defocus/LayeredDefocus.h"
#include "node/KnobNames.h"
#include "render/KnobSettings.h"
#include "render/SettingsFile.h"

using namespace DD::Image;

namespace {

const std::vector<sorvel::NamedChannel> kRgba = {
    {Chan_Red, "R"}, {Chan_Green, "G"}, {Chan_Blue, "B"}, {Chan_Alpha, "A"}};

struct Variant {
  std::string name;
  std::vector<sorvel::KnobAssignment> knobs;
  // Beyond the knobs: the lens edges with another fill, or without splitting
  // mixed pixels, to compare them.
  std::function<void(ztDefocusSetup&)> adjust;
};

// The renders compared: the default first.
std::vector<Variant> variants() {
  const sorvel::KnobAssignment lens{ztKnob::lensEdges, "1", "--set lensEdges"};
  auto fill = [](ztHiddenFill f, bool split) {
    return [f, split](ztDefocusSetup& s) {
      s.hiddenFill = f;
      s.splitMixedPixels = split;
    };
  };
  // The traced aperture is a hard disc: the kernel's own edge, not the
  // edges, is what these two change.
  const sorvel::KnobAssignment hard{ztKnob::kSoftness, "0", "--set kSoftness"};
  return {{"default", {}, nullptr},
          {"revealBackground", {{ztKnob::revealBackground, "1", "--set revealBackground"}}, nullptr},
          {"lensEdges", {lens}, nullptr},
          {"  fill nearest edge", {lens}, fill(ztHiddenFill::NearestEdge, true)},
          {"  pull-push, no split", {lens}, fill(ztHiddenFill::PullPush, false)},
          {"default, hard kernel", {hard}, nullptr},
          {"lensEdges, hard kernel", {lens, hard}, nullptr}};
}

// The opened node's flat defocus with the variant's setup: the engine's rows
// over a frame of its own, prepared as the node's opening prepares its own.
class AdjustedDefocus : public Iop {
 public:
  AdjustedDefocus(ztSorvel& node, const Variant& v) : Iop(nullptr), node_(node) {
    inputs(0);
    ztDefocusSetup setup = node.defocusSetup();
    v.adjust(setup);
    frame_.prepare(setup, node.defocusInputs(), node.info().box(), node.info().channels());
  }
  const char* Class() const override { return "AdjustedDefocus"; }
  void engine(int y, int x, int r, const ChannelSet& channels, Row& out) override {
    layeredDefocus(frame_.setup, frame_.inputs, &frame_, y, x, r, channels, out);
  }

 protected:
  void _validate(bool) override { info_ = node_.info(); }

 private:
  ztSorvel& node_;
  ztFlatDefocusFrame frame_;
};

// The variant's frame from the opened node, or from its engine when the
// variant changes what the knobs set up.
sorvel::PlanarImage renderVariant(ztSorvel& node, const Variant& v, unsigned threads) {
  if (!v.adjust) return sorvel::renderRows(node, kRgba, threads);
  AdjustedDefocus adjusted(node, v);
  return sorvel::renderRows(adjusted, kRgba, threads);
}

void fail(const std::string& message) {
  std::fprintf(stderr, "edge_error: %s\n", message.c_str());
  std::exit(1);
}

sorvel::PlanarImage readImage(const std::string& path) {
  sorvel::ImageFileReader reader(path);
  reader.validate(true);
  reader.open();
  if (!reader.problem().empty()) fail(reader.problem());
  return reader.image();
}

std::unique_ptr<ztSorvel> makeNode(const std::vector<sorvel::KnobAssignment>& knobs) {
  std::unique_ptr<ztSorvel> node = bench::sorvelNode({});
  for (const sorvel::KnobAssignment& k : knobs) {
    std::string problem, clamped;
    if (!sorvel::applyKnobAssignment(*node, k, problem, clamped)) fail(problem);
  }
  return node;
}

// Where the error is counted: 1 in the edge band, 0 outside; by host row.
struct Band {
  int width = 0, height = 0;
  std::vector<unsigned char> inside;
  bool at(int x, int y) const { return inside[static_cast<std::size_t>(y) * width + x]; }
};

Band edgeBand(const sorvel::PlanarImage& flat, const ztSorvel& node) {
  constexpr float kEdgeBlurGap = 2.0f;
  const Box& box = flat.box();
  Band band{box.w(), box.h(), std::vector<unsigned char>(static_cast<std::size_t>(box.w()) * box.h(), 0)};
  std::vector<float> blur(band.inside.size());
  for (int y = 0; y < box.h(); ++y) {
    const float* z = flat.channelRow(Chan_Z, box.y() + y);
    if (!z) fail("the flat frame has no Z");
    for (int x = 0; x < box.w(); ++x) {
      int region = 0;
      const float d = normalizeDepth(node.lens, z[box.x() + x]);
      const float c = std::max(1.0f, blurForDepth(node.lens, d, true, static_cast<float>(node.kernelSize), region));
      blur[static_cast<std::size_t>(y) * box.w() + x] = region == kRegionFront ? -c : c;
    }
  }
  auto stamp = [&](int cx, int cy, float diameter) {
    const int radius = static_cast<int>(std::ceil(0.5f * diameter)) + 1;
    for (int y = std::max(0, cy - radius); y <= std::min(box.h() - 1, cy + radius); ++y)
      for (int x = std::max(0, cx - radius); x <= std::min(box.w() - 1, cx + radius); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
          band.inside[static_cast<std::size_t>(y) * box.w() + x] = 1;
  };
  for (int y = 0; y < box.h(); ++y)
    for (int x = 0; x < box.w(); ++x) {
      const float b = blur[static_cast<std::size_t>(y) * box.w() + x];
      for (const auto& [nx, ny] : {std::pair{x + 1, y}, std::pair{x, y + 1}}) {
        if (nx >= box.w() || ny >= box.h()) continue;
        const float n = blur[static_cast<std::size_t>(ny) * box.w() + nx];
        if (std::fabs(b - n) <= kEdgeBlurGap) continue;
        const float larger = std::max(std::fabs(b), std::fabs(n));
        stamp(x, y, larger);
        stamp(nx, ny, larger);
      }
    }
  return band;
}

float pixelError(const sorvel::PlanarImage& a, const sorvel::PlanarImage& b, int x, int y) {
  float sum = 0.0f;
  for (Channel z : {Chan_Red, Chan_Green, Chan_Blue})
    sum += std::fabs(a.channelRow(z, y)[x] - b.channelRow(z, y)[x]);
  return sum / 3.0f;
}

struct Errors {
  double band = 0, outside = 0, frame = 0;
  double bandShare = 0;
  double dimBand = 0;  // over the band's pixels the reference holds at most 1
  double lightShare = 0;  // of the band's error, on its other pixels (lights' discs)
};

bool dim(const sorvel::PlanarImage& image, int x, int y) {
  for (Channel z : {Chan_Red, Chan_Green, Chan_Blue})
    if (image.channelRow(z, y)[x] > 1.0f) return false;
  return true;
}

Errors errors(const sorvel::PlanarImage& render, const sorvel::PlanarImage& reference, const Band& band) {
  const Box& box = reference.box();
  double sums[2] = {0, 0}, dimSum = 0;
  long counts[2] = {0, 0}, dimCount = 0;
  for (int y = 0; y < box.h(); ++y)
    for (int x = 0; x < box.w(); ++x) {
      const int in = band.at(x, y);
      const float error = pixelError(render, reference, box.x() + x, box.y() + y);
      sums[in] += error;
      ++counts[in];
      if (in && dim(reference, box.x() + x, box.y() + y)) {
        dimSum += error;
        ++dimCount;
      }
    }
  Errors e;
  e.dimBand = dimCount ? dimSum / dimCount : 0.0;
  e.lightShare = sums[1] > 0 ? (sums[1] - dimSum) / sums[1] : 0.0;
  e.band = counts[1] ? sums[1] / counts[1] : 0.0;
  e.outside = counts[0] ? sums[0] / counts[0] : 0.0;
  e.frame = (sums[0] + sums[1]) / std::max(1L, counts[0] + counts[1]);
  e.bandShare = static_cast<double>(counts[1]) / std::max(1L, counts[0] + counts[1]);
  return e;
}

struct Crop {
  int x, y, w, h;  // x, y of the top left, counted from the picture's top
};

// The windows of the largest band error of `render`, apart from each other.
std::vector<Crop> worstCrops(const sorvel::PlanarImage& render, const sorvel::PlanarImage& reference, const Band& band,
                             int size, int count) {
  const Box& box = reference.box();
  struct Scored {
    Crop crop;
    double error;
  };
  std::vector<Scored> scored;
  for (int top = 0; top + size <= box.h(); top += size / 2)
    for (int left = 0; left + size <= box.w(); left += size / 2) {
      double sum = 0;
      for (int i = top; i < top + size; ++i)
        for (int x = left; x < left + size; ++x) {
          const int y = box.h() - 1 - i;
          if (band.at(x, y)) sum += pixelError(render, reference, box.x() + x, box.y() + y);
        }
      scored.push_back({{left, top, size, size}, sum});
    }
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.error > b.error; });
  std::vector<Crop> chosen;
  for (const Scored& s : scored) {
    const bool apart = std::none_of(chosen.begin(), chosen.end(), [&](const Crop& c) {
      return std::abs(c.x - s.crop.x) < size && std::abs(c.y - s.crop.y) < size;
    });
    if (apart) chosen.push_back(s.crop);
    if (static_cast<int>(chosen.size()) == count) break;
  }
  return chosen;
}

void writeCrop(const std::string& path, const Crop& crop, const std::vector<const sorvel::PlanarImage*>& panels) {
  constexpr int kScale = 3, kGap = 4;
  const int panelWidth = crop.w * kScale;
  const int width = static_cast<int>(panels.size()) * (panelWidth + kGap) - kGap, height = crop.h * kScale;
  sorvel::PlanarImage sheet(Format(width, height), Box(0, 0, width, height));
  const Channel rgb[3] = {Chan_Red, Chan_Green, Chan_Blue};
  for (int c = 0; c < 3; ++c) sheet.addPlane(rgb[c], c == 0 ? "R" : c == 1 ? "G" : "B");
  for (std::size_t p = 0; p < panels.size(); ++p) {
    const sorvel::PlanarImage& image = *panels[p];
    const Box& box = image.box();
    for (int sy = 0; sy < height; ++sy) {
      const int i = crop.y + sy / kScale;
      const int y = box.h() - 1 - std::min(i, box.h() - 1);
      for (int c = 0; c < 3; ++c) {
        const float* row = image.channelRow(rgb[c], box.y() + y);
        float* out = sheet.row(c, height - 1 - sy);
        for (int sx = 0; sx < panelWidth; ++sx)
          out[static_cast<int>(p) * (panelWidth + kGap) + sx] = row[box.x() + std::min(crop.x + sx / kScale, box.w() - 1)];
      }
    }
  }
  std::string problem;
  if (!sorvel::writePreview(path, sheet, problem)) fail(problem);
}

// The flat frame, darkened outside the band.
void writeBand(const std::string& path, const Band& band, const sorvel::PlanarImage& flat) {
  const Box& box = flat.box();
  sorvel::PlanarImage shown(flat.format(), box);
  const Channel rgb[3] = {Chan_Red, Chan_Green, Chan_Blue};
  for (int c = 0; c < 3; ++c) {
    shown.addPlane(rgb[c], c == 0 ? "R" : c == 1 ? "G" : "B");
    for (int y = 0; y < box.h(); ++y)
      for (int x = 0; x < box.w(); ++x)
        shown.row(c, box.y() + y)[box.x() + x] =
            flat.channelRow(rgb[c], box.y() + y)[box.x() + x] * (band.at(x, y) ? 1.0f : 0.15f);
  }
  std::string problem;
  if (!sorvel::writePreview(path, shown, problem)) fail(problem);
}

}  // namespace

int main(int argc, char** argv) {
  std::string flatPath, referencePath, cropDir;
  std::vector<std::string> settingsFiles;
  std::vector<sorvel::KnobAssignment> sets;
  std::vector<Crop> crops;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--flat") flatPath = value;
    else if (option == "--reference") referencePath = value;
    else if (option == "--settings") settingsFiles.push_back(value);
    else if (option == "--crops") cropDir = value;
    else if (option == "--threads") threads = static_cast<unsigned>(std::max(1, std::atoi(value.c_str())));
    else if (option == "--set") {
      sorvel::KnobAssignment a;
      std::string problem;
      if (!sorvel::parseSetOption(value, "--set", a, problem)) fail(problem);
      sets.push_back(a);
    } else if (option == "--crop") {
      Crop c{};
      if (std::sscanf(value.c_str(), "%d,%d,%d,%d", &c.x, &c.y, &c.w, &c.h) != 4 || c.w < 1 || c.h < 1)
        fail("--crop takes X,Y,W,H, not '" + value + "'");
      crops.push_back(c);
    } else
      fail("unknown option " + option);
  }
  if (flatPath.empty() || referencePath.empty())
    fail("usage: edge_error --flat FLAT.exr --reference REF.exr [--settings LENS]... [--set KNOB=VALUE]... "
         "[--crops DIR] [--crop X,Y,W,H]... [--threads T]");

  std::vector<sorvel::KnobAssignment> lens;
  if (!settingsFiles.empty()) {
    sorvel::SettingsFileResult read = sorvel::readSettingsFiles(settingsFiles);
    if (!read.problem.empty()) fail(read.problem);
    lens = read.assignments;
  }
  lens.insert(lens.end(), sets.begin(), sets.end());

  sorvel::ImageFileReader flatReader(flatPath);
  flatReader.validate(true);
  flatReader.open();
  if (!flatReader.problem().empty()) fail(flatReader.problem());
  const sorvel::PlanarImage reference = readImage(referencePath);
  const Box& flatBox = flatReader.image().box();
  if (reference.box() != flatBox)
    fail("the flat frame '" + flatPath + "' holds " + std::to_string(flatBox.w()) + "x" + std::to_string(flatBox.h()) +
         " pixels but the reference '" + referencePath + "' " + std::to_string(reference.box().w()) + "x" +
         std::to_string(reference.box().h()) + ": a reference is the same frame through the lens");

  std::vector<std::string> names;
  std::vector<sorvel::PlanarImage> renders;
  Band band;
  std::printf("%-26s %9s %9s %9s %8s %8s %9s %8s %8s %8s\n", "render", "band", "outside", "frame", "band x", "out x",
              "dim band", "dim x", "light %", "s");
  for (const Variant& v : variants()) {
    std::vector<sorvel::KnobAssignment> knobs = lens;
    knobs.insert(knobs.end(), v.knobs.begin(), v.knobs.end());
    std::unique_ptr<ztSorvel> node = makeNode(knobs);
    node->connect(0, &flatReader);
    sorvel::PlanarImage image;
    const double seconds =
        bench::openFrame(*node, threads) + bench::secondsOf([&] { image = renderVariant(*node, v, threads); });
    if (renders.empty()) band = edgeBand(flatReader.image(), *node);
    const Errors e = errors(image, reference, band);
    static Errors first;
    if (renders.empty()) first = e;
    std::printf("%-26s %9.5f %9.5f %9.5f %8.3f %8.3f %9.5f %8.3f %8.1f %8.3f\n", v.name.c_str(), e.band, e.outside,
                e.frame, e.band / first.band, e.outside / first.outside, e.dimBand, e.dimBand / first.dimBand,
                100.0 * e.lightShare, seconds);
    if (renders.empty()) std::printf("  (edge band: %.1f %% of the frame)\n", 100.0 * e.bandShare);
    names.push_back(v.name);
    renders.push_back(std::move(image));
  }

  if (!cropDir.empty()) {
    const Box& box = reference.box();
    writeBand(cropDir + "/band.png", band, flatReader.image());
    if (crops.empty()) crops = worstCrops(renders[0], reference, band, std::max(16, std::min(box.w(), box.h()) / 4), 4);
    std::vector<const sorvel::PlanarImage*> panels{&reference};
    for (const sorvel::PlanarImage& r : renders) panels.push_back(&r);
    std::printf("crops (reference");
    for (const std::string& n : names) std::printf(" | %s", n.c_str());
    std::printf("):\n");
    for (std::size_t i = 0; i < crops.size(); ++i) {
      const std::string path = cropDir + "/crop-" + std::to_string(i + 1) + ".png";
      writeCrop(path, crops[i], panels);
      std::printf("  %s: %d,%d,%d,%d\n", path.c_str(), crops[i].x, crops[i].y, crops[i].w, crops[i].h);
    }
  }
  return 0;
}
