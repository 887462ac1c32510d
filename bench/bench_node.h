#pragma once

// What the node benchmarks share: a node with knobs set as the command line
// sets them, the time a piece of work takes, a frame's opening.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "node/ztSorvel.h"
#include "render/RenderDriver.h"

namespace bench {

using Knobs = std::vector<std::pair<std::string, std::string>>;

inline std::unique_ptr<ztSorvel> sorvelNode(const Knobs& knobs) {
  const DD::Image::Op::Description* description = DD::Image::Op::Description::find("ztSorvel");
  std::unique_ptr<ztSorvel> node(dynamic_cast<ztSorvel*>(description->constructor(nullptr)));
  for (const auto& [name, value] : knobs) {
    std::string message;
    if (!node->setKnob(name, value, &message)) {
      std::fprintf(stderr, "%s\n", message.c_str());
      std::exit(1);
    }
  }
  return node;
}

// The benchmark frame's lens (../shared/bench/README.md): 50 mm on a 36 x
// 20.25 mm back focused at 6 m, opened until the nearest foreground's circle
// of confusion is `largestBlur` pixels (f/1.3389 gives 64), 10 slices.
inline Knobs benchLens(int largestBlur = 64) {
  return {{"realWorldLens", "1"},
          {"focalLength", "50"},
          {"fStop", std::to_string(1.3389 * 64 / largestBlur)},
          {"focalPlane", "6"},
          {"worldScale", "m"},
          {"filmFormat", "9"},
          {"apertureWidth", "36"},
          {"apertureHeight", "20.25"},
          {"max_kernelsize", std::to_string(largestBlur)},
          {"correctiveSlices", "10"}};
}

// Processor seconds of every thread of the process so far.
inline double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A frame's start from scratch on `threads` threads: validation, the
// request of RGBA over the node's box and the opening (kernels). Returns the
// seconds it took.
inline double openFrame(ztSorvel& node, unsigned threads) {
  sorvel::useThreads(threads);
  node.invalidate();
  return secondsOf([&] {
    node.validate(true);
    node.request(node.info().box(), DD::Image::Mask_RGBA, 1);
    node.open();
  });
}

}  // namespace bench
