// Speed of the flat defocus: the demo scene at 1920 x 1080, 10 slices, RGBA,
// with the largest blur at 16, 32 and 64 pixels (or the one asked for), on one
// thread and on all; or a rendered frame (the shared benchmark frame) through
// a real lens whose nearest blur is 64, 128 or 256 pixels.
// Reports the opening (kernel bank) and the rows apart, the multiply-adds the
// scatter performs per frame (two per kernel value spread, colour and weight,
// per channel and pass, as the plain scatter counts them) and their rate;
// beside each speed-up on all threads, the machine's ceiling measured just
// after it (see parallel_ceiling.h). The rows' processor time tells how much
// of the speed-up the threads lose waiting ("busy": the share of the
// threads' time they computed) and how much running slower side by side
// than alone (their processor time over one thread's).
//
//   flat_defocus [--peak G] [--blur B] [--threads T] [--size W H] [--repeat N] [--frame F.exr]
//     G: the all-core peak multiply-add rate in G/s (from peak_fma), to print
//     each rate's share; B, T: measure only that blur (any up to 256) or
//     thread count;
//     W, H: another scene size (1920 x 1080 by default); N: frames per
//     measurement, the fastest reported (1 by default; more on a busy machine);
//     F.exr: the benchmark frame (RGBA, Z in metres) instead of the demo scene,
//     at 64, 128 and 256 px (or B)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_node.h"
#include "parallel_ceiling.h"
#include "defocus/FlatDefocusFrame.h"
#include "defocus/SourceRows.h"
#include "host/Thread.h"
#include "render/DemoScene.h"
#include "io/ImageFileReader.h"
#include "io/PlanarImageOp.h"
#include "render/RenderDriver.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

namespace {


std::unique_ptr<ztSorvel> demoNode(Iop& scene, int largestBlur) {
  std::unique_ptr<ztSorvel> node = bench::sorvelNode({{"focalPlane", std::to_string(sorvel::kDemoFocusDepth)},
                                                      {"focusRegionSize", "600"},
                                                      {"multiplier", std::to_string(largestBlur)},
                                                      {"kernelType", "Aperture Blades"},
                                                      {"kNumSides", "6"},
                                                      {"bloom", "0.2"},
                                                      {"correctiveSlices", "10"}});
  node->connect(0, &scene);
  return node;
}

std::unique_ptr<ztSorvel> benchFrameNode(Iop& frame, int largestBlur) {
  std::unique_ptr<ztSorvel> node = bench::sorvelNode(bench::benchLens(largestBlur));
  node->connect(0, &frame);
  return node;
}

// Multiply-adds of one frame: every pass of every source pixel spreads its
// whole kernel, clipped to the frame, in each spread channel, into a colour
// and a weight row.
double frameMultiplyAdds(ztSorvel& node) {
  const Box box = node.info().box();
  const int pad = node.kernelHalfSize;
  ztFlatDefocusFrame frame;
  frame.prepare(node.defocusSetup(), node.defocusInputs(), box, node.info().channels());
  const ztSpreadPlanes& planes = frame.table.planes();
  const double channels = static_cast<double>(planes.values.size());
  double total = 0;
  for (int yy = box.y() - pad; yy < box.t() + pad; ++yy) {
    Row row(box.x() - pad, box.r() + pad);
    fillSpreadRow(frame.setup, frame.inputs, frame.plan, clampedSourceRow(node.input0(), yy), box.x() - pad,
                  box.r() + pad, planes, row);
    for (int xx = box.x() - pad; xx < box.r() + pad; ++xx) {
      if (row[planes.reach][xx] < 0) continue;
      for (int p = 0; p < 2; ++p) {
        if (!(row[p ? planes.weight1 : planes.weight0][xx] > 0)) continue;
        const int half = node.kernelBank[static_cast<int>(row[p ? planes.kernel1 : planes.kernel0][xx])].half;
        const int rows = std::min(yy + half + 1, box.t()) - std::max(yy - half, box.y());
        const int columns = std::min(xx + half + 1, box.r()) - std::max(xx - half, box.x());
        if (rows > 0 && columns > 0) total += 2.0 * rows * columns * channels;
      }
    }
  }
  return total;
}

struct Timing {
  double open, rows;
  double rowsCpu;  // processor seconds of every thread during the rows
};

// One frame from scratch: validation, request, opening (kernels), rows.
Timing renderFrame(ztSorvel& node, unsigned threads) {
  Timing t{};
  t.open = bench::openFrame(node, threads);
  const std::vector<sorvel::NamedChannel> rgba = {
      {Chan_Red, "R"}, {Chan_Green, "G"}, {Chan_Blue, "B"}, {Chan_Alpha, "A"}};
  // The frame is freed outside the timing: returning 33 MB of pages to the
  // system takes one thread 3 ms, a twentieth of a 16 px frame's rows on
  // all cores.
  std::optional<sorvel::PlanarImage> image;
  const double cpuBefore = bench::processCpuSeconds();
  t.rows = bench::secondsOf([&] { image.emplace(sorvel::renderRows(node, rgba, threads)); });
  t.rowsCpu = bench::processCpuSeconds() - cpuBefore;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  double peak = 0;
  const char* framePath = nullptr;
  int onlyBlur = 0;
  unsigned onlyThreads = 0;
  int width = 1920, height = 1080;
  int repeat = 1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 2 < argc) {
      width = std::atoi(argv[i + 1]);
      height = std::atoi(argv[i + 2]);
    }
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--peak") == 0) peak = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--blur") == 0) onlyBlur = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--threads") == 0) onlyThreads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--frame") == 0) framePath = argv[i + 1];
  }
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());

  std::unique_ptr<Iop> scene;
  if (framePath) {
    auto file = std::make_unique<sorvel::ImageFileReader>(framePath);
    if (!file->problem().empty()) {
      std::fprintf(stderr, "%s\n", file->problem().c_str());
      return 1;
    }
    std::printf("%s, its lens, 10 slices, RGBA\n", framePath);
    scene = std::move(file);
  } else {
    scene = std::make_unique<sorvel::PlanarImageOp>(sorvel::makeDemoScene(width, height));
    std::printf("demo scene %d x %d, 10 slices, RGBA\n", width, height);
  }
  std::printf("%5s %7s %9s %9s %13s %10s %8s %8s %8s %7s %8s\n", "blur", "threads", "open s", "rows s", "mult-adds",
              "G/s", "of peak", "speedup", "ceiling", "busy", "cpu x");
  const std::vector<int> blurs = onlyBlur    ? std::vector<int>{onlyBlur}
                                : framePath ? std::vector<int>{64, 128, 256}
                                            : std::vector<int>{16, 32, 64};
  for (int blur : blurs) {
    auto node = framePath ? benchFrameNode(*scene, blur) : demoNode(*scene, blur);
    renderFrame(*node, all);  // warms the scene's row cache and the allocator
    const double multiplyAdds = frameMultiplyAdds(*node);
    double single = 0, singleCpu = 0;
    for (unsigned threads : {1u, all}) {
      if (onlyThreads && threads != onlyThreads) continue;
      Timing t = renderFrame(*node, threads);
      for (int i = 1; i < repeat; ++i) {
        const Timing again = renderFrame(*node, threads);
        if (again.rows < t.rows) t = again;
      }
      if (threads == 1) {
        single = t.rows;
        singleCpu = t.rowsCpu;
      }
      const double rate = multiplyAdds / t.rows * 1e-9;
      std::printf("%5d %7u %9.3f %9.3f %13.4g %10.1f %7.1f%% %8.2f %8.2f %6.1f%% %8.2f\n", blur, threads, t.open,
                  t.rows, multiplyAdds, rate, peak > 0 ? 100.0 * rate / peak : 0.0, single / t.rows,
                  threads > 1 ? bench::parallelCeiling(threads, repeat) : 1.0,
                  100.0 * t.rowsCpu / (threads * t.rows), singleCpu > 0 ? t.rowsCpu / singleCpu : 0.0);
    }
  }
  return 0;
}
