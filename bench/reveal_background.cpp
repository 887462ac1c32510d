// Cost and look of revealBackground. Two frames, each with the knob off and
// on, on one thread and on all:
//  - silhouette: 400 x 200, the left half an opaque white foreground at depth
//    100, the right half an in-focus background at 1000 (grey 0.2, or an 8
//    pixel checker), a 40 pixel blur; also reports, along the middle row, the
//    largest one-pixel step and the largest distance of the alpha recovered
//    from the output to a lens's over 2R either side of the silhouette;
//  - demo: the demo scene at 1920 x 1080 as the demo renders it.
// Times are the fastest of N frames (opening and rows); "x off" is the frame
// with the knob on over the frame with it off.
//
//   reveal_background [--repeat N] [--threads T] [--png DIR]
//     DIR: also writes the checker silhouette's frames there as PNG previews
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_node.h"
#include "host/Thread.h"
#include "io/PlanarImageOp.h"
#include "io/PngPreview.h"
#include "node/KnobNames.h"
#include "node/ztSorvel.h"
#include "render/DemoScene.h"
#include "render/RenderDriver.h"

using namespace DD::Image;

namespace {

using bench::Knobs;

constexpr int kSilhouetteWidth = 400, kSilhouetteHeight = 200, kSilhouette = 200;
constexpr float kRadius = 20.0f;

const std::vector<sorvel::NamedChannel> kRgba = {
    {Chan_Red, "R"}, {Chan_Green, "G"}, {Chan_Blue, "B"}, {Chan_Alpha, "A"}};

sorvel::PlanarImage silhouetteScene(bool checker) {
  sorvel::PlanarImage image(Format(kSilhouetteWidth, kSilhouetteHeight),
                            Box(0, 0, kSilhouetteWidth, kSilhouetteHeight));
  for (const sorvel::NamedChannel& c : kRgba) image.addPlane(c.channel, c.name);
  const std::size_t depth = image.addPlane(Chan_Z, "Z");
  for (int y = 0; y < kSilhouetteHeight; ++y)
    for (int x = 0; x < kSilhouetteWidth; ++x) {
      const bool near = x < kSilhouette;
      const float background = checker ? ((x / 8 + y / 8) % 2 ? 0.6f : 0.1f) : 0.2f;
      for (std::size_t p = 0; p < 3; ++p) image.row(p, y)[x] = near ? 1.0f : background;
      image.row(3, y)[x] = 1.0f;
      image.row(depth, y)[x] = near ? 100.0f : 1000.0f;
    }
  return image;
}

const Knobs kSilhouetteKnobs = {
    {ztKnob::focalPlane, "1000"}, {ztKnob::focusRegionSize, "400"}, {ztKnob::multiplier, "40"},
    {ztKnob::max_kernelsize, "64"}};

const Knobs kDemoKnobs = {{ztKnob::focalPlane, std::to_string(sorvel::kDemoFocusDepth)},
                          {ztKnob::focusRegionSize, "400"},
                          {ztKnob::multiplier, "32"},
                          {ztKnob::kernelType, "Aperture Blades"},
                          {ztKnob::kNumSides, "6"},
                          {ztKnob::bloom, "0.2"}};

std::unique_ptr<ztSorvel> makeNode(Iop& scene, Knobs knobs, bool reveal) {
  knobs.push_back({ztKnob::revealBackground, reveal ? "1" : "0"});
  std::unique_ptr<ztSorvel> node = bench::sorvelNode(knobs);
  node->connect(0, &scene);
  return node;
}

using bench::secondsOf;

struct Timing {
  double open = 0, rows = 0;
  double frame() const { return open + rows; }
};

// The fastest of `repeat` frames from scratch: validation, request, opening, rows.
Timing timeFrames(ztSorvel& node, unsigned threads, int repeat, sorvel::PlanarImage* result) {
  sorvel::useThreads(threads);
  Timing best{1e30, 1e30};
  for (int i = 0; i < repeat; ++i) {
    node.invalidate();
    Timing t;
    t.open = secondsOf([&] {
      node.validate(true);
      node.request(node.info().box(), Mask_RGBA, 1);
      node.open();
    });
    t.rows = secondsOf([&] {
      sorvel::PlanarImage image = sorvel::renderRows(node, kRgba, threads);
      if (result) *result = std::move(image);
    });
    if (t.frame() < best.frame()) best = t;
  }
  return best;
}

float lensAlpha(float d) {
  const float t = std::min(std::fabs(d) / kRadius, 1.0f);
  const float outside = (std::acos(t) - t * std::sqrt(1.0f - t * t)) / static_cast<float>(M_PI);
  return d >= 0 ? outside : 1.0f - outside;
}

// Largest one-pixel step and alpha error along the middle row of the grey
// silhouette's red channel.
void printSilhouetteFigures(const sorvel::PlanarImage& frame, const char* label) {
  const float* row = frame.row(0, kSilhouetteHeight / 2);
  float step = 0, alphaError = 0;
  for (int x = kSilhouette - 2 * static_cast<int>(kRadius); x < kSilhouette + 2 * static_cast<int>(kRadius); ++x) {
    step = std::max(step, std::fabs(row[x + 1] - row[x]));
    alphaError = std::max(alphaError, std::fabs((row[x] - 0.2f) / 0.8f - lensAlpha(x + 0.5f - kSilhouette)));
  }
  std::printf("  %-4s largest step %.3f, largest alpha error %.3f\n", label, step, alphaError);
}

void writePng(const std::string& dir, const std::string& name, const sorvel::PlanarImage& image) {
  std::string problem;
  const std::string path = dir + "/" + name + ".png";
  if (!sorvel::writePreview(path, image, problem)) std::fprintf(stderr, "%s\n", problem.c_str());
}

struct Case {
  const char* name;
  sorvel::PlanarImage scene;
  Knobs knobs;
  bool figures;          // step and alpha along the middle row
  const char* pngName;   // preview name, or null
};

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  unsigned onlyThreads = 0;
  std::string pngDir;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--threads") == 0) onlyThreads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--png") == 0) pngDir = argv[i + 1];
  }
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());

  std::vector<Case> cases;
  cases.push_back({"silhouette grey", silhouetteScene(false), kSilhouetteKnobs, true, nullptr});
  cases.push_back({"silhouette checker", silhouetteScene(true), kSilhouetteKnobs, false, "silhouette-checker"});
  cases.push_back({"demo 1920 x 1080", sorvel::makeDemoScene(1920, 1080), kDemoKnobs, false, nullptr});

  std::printf("%-20s %7s %6s %9s %9s %9s %7s %9s\n", "frame", "threads", "reveal", "open s", "rows s", "frame s",
              "x off", "fills");
  for (Case& c : cases) {
    sorvel::PlanarImageOp scene(std::move(c.scene));
    for (unsigned threads : {1u, all}) {
      if (onlyThreads && threads != onlyThreads) continue;
      double off = 0;
      for (bool reveal : {false, true}) {
        auto node = makeNode(scene, c.knobs, reveal);
        sorvel::PlanarImage result;
        const Timing t = timeFrames(*node, threads, repeat, &result);
        if (!reveal) off = t.frame();
        std::printf("%-20s %7u %6s %9.4f %9.4f %9.4f %7.3f %9ld\n", c.name, threads, reveal ? "on" : "off", t.open,
                    t.rows, t.frame(), t.frame() / off, node->engineCounters().revealedPixels);
        if (c.figures && threads == all) printSilhouetteFigures(result, reveal ? "on" : "off");
        if (c.pngName && !pngDir.empty() && threads == all)
          writePng(pngDir, std::string(c.pngName) + (reveal ? "-on" : "-off"), result);
      }
    }
  }
  return 0;
}
