// Merging of a deep frame's samples (combineSamples), row by row as the deep
// defocus merges each source row once per frame, on one thread. Reports the
// stored and merged samples per pixel and the largest blur of the depths.
// Beside it the host's merge (CombineOverlappingSamples) of every pixel, as
// the deep visualization merges them.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "deep/MergedDeepRow.h"
#include "deep_scene.h"
#include "host/CombineOverlappingSamples.h"

using namespace DD::Image;

namespace {

const DeepPlane& deepFrame() {
  static const DeepPlane frame = deepbench::makeDeepFrame();
  return frame;
}

// Blur of the nearest sample of the frame with the bench lens.
double largestBlur(const DeepPlane& frame) {
  float nearest = deepbench::kFarthest;
  for (int y = frame.box().y(); y < frame.box().t(); ++y)
    for (int x = frame.box().x(); x < frame.box().r(); ++x) {
      const DeepPixel pixel = frame.getPixel(y, x);
      if (pixel.getSampleCount() > 0)
        nearest = std::min(nearest, pixel.getOrderedSample(pixel.getSampleCount() - 1, Chan_DeepFront));
    }
  return deepbench::blurPixels(nearest);
}

void BM_MergeDeepFrame(benchmark::State& state) {
  const DeepPlane& frame = deepFrame();
  std::size_t merged = 0;
  for (auto _ : state) {
    merged = 0;
    for (int y = frame.box().y(); y < frame.box().t(); ++y) {
      const ztMergedDeepRow row = mergeDeepRow(frame, y);
      benchmark::DoNotOptimize(row.values.data());
      merged += row.totalSamples();
    }
  }
  const double pixels = static_cast<double>(frame.box().w()) * frame.box().h();
  state.counters["stored/px"] = static_cast<double>(frame.totalSamples()) / pixels;
  state.counters["merged/px"] = static_cast<double>(merged) / pixels;
  state.counters["px/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["largest blur px"] = largestBlur(frame);
}

void BM_CombineOverlappingDeepFrame(benchmark::State& state) {
  const DeepPlane& frame = deepFrame();
  std::size_t merged = 0;
  DeepOutPixel out;
  for (auto _ : state) {
    merged = 0;
    for (int y = frame.box().y(); y < frame.box().t(); ++y)
      for (int x = frame.box().x(); x < frame.box().r(); ++x) {
        out.clear();
        CombineOverlappingSamples(frame.channelMap(), frame.getPixel(y, x), out);
        merged += out.size();
      }
  }
  const double pixels = static_cast<double>(frame.box().w()) * frame.box().h();
  state.counters["merged/px"] = static_cast<double>(merged) / frame.nChannels() / pixels;
  state.counters["px/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_MergeDeepFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CombineOverlappingDeepFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
