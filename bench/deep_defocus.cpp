// Speed of the deep defocus: the synthetic 1920 x 1080 deep frame (1 to 6
// samples a pixel, a third volumetric, largest blur 64 px with the bench
// lens, 10 slices, RGBA) on one thread and on all, beside the same frame
// flattened (samples composited front to back, the nearest sample's depth as
// Z) through the flat defocus at the same settings. Reports the merged
// samples per pixel, the ratio the deep frame should keep,
//   deep seconds / (merged samples per pixel x flat seconds) <= 1.25,
// and the memory of the deep spread table.
//
//   deep_defocus [--threads T] [--repeat N]
//     T: measure only that thread count; N: frames per measurement, the
//     fastest reported (1 by default; more on a busy machine)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_node.h"
#include "deep/MergedDeepRow.h"
#include "deep_scene.h"
#include "io/DeepImageOp.h"
#include "io/PlanarImageOp.h"
#include "node/ztSorvel.h"
#include "render/RenderDriver.h"
#include "support/ParallelFor.h"

using namespace DD::Image;

namespace {

const Format kFormat(deepbench::kWidth, deepbench::kHeight);

// The bench lens of ../shared/bench/README.md.
std::unique_ptr<ztSorvel> benchNode() { return bench::sorvelNode(bench::benchLens()); }

// Colour and alpha composited nearest first, and the nearest sample's front
// as depth: the frame as a flat render with its Z pass would hold it.
sorvel::PlanarImage flattened(const DeepPlane& frame) {
  sorvel::PlanarImage image(kFormat, frame.box());
  const Channel colour[4] = {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha};
  const char* names[4] = {"R", "G", "B", "A"};
  for (int c = 0; c < 4; ++c) image.addPlane(colour[c], names[c]);
  const std::size_t depthPlane = image.addPlane(Chan_Z, "Z");
  for (int y = frame.box().y(); y < frame.box().t(); ++y)
    for (int x = frame.box().x(); x < frame.box().r(); ++x) {
      const DeepPixel pixel = frame.getPixel(y, x);
      const std::size_t n = pixel.getSampleCount();
      float sum[4] = {}, covered = 0.0f;
      for (std::size_t i = n; i-- > 0;) {
        const float left = 1.0f - covered;
        for (int c = 0; c < 4; ++c) sum[c] += left * pixel.getOrderedSample(i, colour[c]);
        covered += left * pixel.getOrderedSample(i, Chan_Alpha);
      }
      for (int c = 0; c < 4; ++c) image.row(c, y)[x] = sum[c];
      image.row(depthPlane, y)[x] = n > 0 ? pixel.getOrderedSample(n - 1, Chan_DeepFront) : deepbench::kFarthest;
    }
  return image;
}

sorvel::PlanarImage blackImage() {
  sorvel::PlanarImage image(kFormat, kFormat);
  for (const auto& [z, name] : {std::pair{Chan_Red, "R"}, {Chan_Green, "G"}, {Chan_Blue, "B"}, {Chan_Alpha, "A"}})
    image.addPlane(z, name);
  return image;
}

double mergedSamplesPerPixel(const DeepPlane& frame) {
  double merged = 0;
  for (int y = frame.box().y(); y < frame.box().t(); ++y) merged += mergeDeepRow(frame, y).totalSamples();
  return merged / (static_cast<double>(frame.box().w()) * frame.box().h());
}

struct Timing {
  double open, rows;
  std::size_t deepTableBytes;
};

// One frame from scratch: validation, request, opening (kernels), rows. The
// rows are fetched as the render driver does; the node is closed only after
// the deep table's size is read.
Timing renderFrame(ztSorvel& node, unsigned threads) {
  Timing t{};
  t.open = bench::openFrame(node, threads);
  const Box box = node.info().box();
  t.rows = bench::secondsOf([&] {
    sorvel::parallelFor(box.y(), box.t(), threads, [&](int y) {
      Row row(box.x(), box.r());
      row.get(node, y, box.x(), box.r(), Mask_RGBA);
    });
  });
  t.deepTableBytes = node.engineCounters().deepTablePeakBytes;
  node.close();
  return t;
}

Timing fastest(ztSorvel& node, unsigned threads, int repeat) {
  Timing best = renderFrame(node, threads);
  for (int i = 1; i < repeat; ++i) {
    const Timing again = renderFrame(node, threads);
    if (again.rows < best.rows) best = again;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned onlyThreads = 0;
  int repeat = 1;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--threads") == 0) onlyThreads = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());

  DeepPlane frame = deepbench::makeDeepFrame();
  const double stored = static_cast<double>(frame.totalSamples()) / (static_cast<double>(kFormat.w()) * kFormat.h());
  const double merged = mergedSamplesPerPixel(frame);
  sorvel::PlanarImageOp flat(flattened(frame));
  sorvel::PlanarImageOp black(blackImage());
  sorvel::DeepImageOp deep(kFormat, std::move(frame));

  auto deepNode = benchNode();
  deepNode->connect(0, &black);
  deepNode->connect(3, &deep);
  auto flatNode = benchNode();
  flatNode->connect(0, &flat);

  std::printf("deep frame %d x %d, %.2f stored and %.2f merged samples per pixel, 10 slices, RGBA\n", kFormat.w(),
              kFormat.h(), stored, merged);
  std::printf("%7s %9s %9s %9s %9s %9s %12s\n", "threads", "deep s", "flat s", "deep/flat", "goal 1.25", "speedup",
              "table MB");
  renderFrame(*deepNode, all);  // warms the allocator and the inputs
  double deepSingle = 0;
  for (unsigned threads : {1u, all}) {
    if (onlyThreads && threads != onlyThreads) continue;
    const Timing d = fastest(*deepNode, threads, repeat);
    const Timing f = fastest(*flatNode, threads, repeat);
    if (threads == 1) deepSingle = d.rows;
    std::printf("%7u %9.3f %9.3f %9.2f %9.2f %9.2f %12.1f\n", threads, d.rows, f.rows, d.rows / f.rows,
                d.rows / (merged * f.rows), deepSingle > 0 ? deepSingle / d.rows : 0.0, d.deepTableBytes / 1e6);
  }
  return 0;
}
