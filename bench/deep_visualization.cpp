// The deep focal distance visualization of one deep pixel of n nested
// volumetric samples (each over a span of depths inside the one before it,
// with the bench lens), beside the deep defocus of the same pixel: the rows'
// seconds, their ratio (goal: at most 2) and the peak memory each adds to the
// samples, by n up to 100 000. Each measurement runs in a process of its own,
// so its peak resident memory is its own.
//
//   deep_visualization [--largest N] [--threads T]
//     N: the largest n measured (100000 by default); T: threads (all by default)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench_node.h"
#include "support/ParallelFor.h"
#include "io/DeepImageOp.h"
#include "io/PlanarImageOp.h"

using namespace DD::Image;

namespace {

// n volumes nested between 1.5 and 29 m, each of alpha 0.01.
DeepPlane nestedPixel(int n) {
  DeepPlane plane(Box(0, 0, 1, 1), ChannelSet{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_DeepFront, Chan_DeepBack});
  std::vector<float> values;
  const float step = 13.0f / static_cast<float>(n);
  for (int i = 0; i < n; ++i) {
    const float alpha = 0.01f;
    values.insert(values.end(), {0.5f * alpha, 0.3f * alpha, 0.2f * alpha, alpha, 1.5f + step * static_cast<float>(i),
                                 29.0f - step * static_cast<float>(i)});
  }
  plane.addPixel(values.data(), static_cast<std::size_t>(n));
  plane.finish();
  return plane;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Measure {
  double seconds = 0;
  double peakMB = 0;  // above the samples'
};

// The pixel's output rows of `outputType`, timed, in this process.
Measure render(int n, const char* outputType, unsigned threads) {
  sorvel::PlanarImage black(Format(1, 1), Box(0, 0, 1, 1));
  for (const auto& [z, name] : {std::pair{Chan_Red, "R"}, {Chan_Green, "G"}, {Chan_Blue, "B"}, {Chan_Alpha, "A"}})
    black.addPlane(z, name);
  sorvel::PlanarImageOp input(std::move(black));
  sorvel::DeepImageOp deep(Format(1, 1), nestedPixel(n));
  bench::Knobs knobs = bench::benchLens();
  knobs.emplace_back("outputType", outputType);
  auto node = bench::sorvelNode(knobs);
  node->connect(0, &input);
  node->connect(3, &deep);
  const long before = peakKilobytes();
  Measure m;
  m.seconds = bench::openFrame(*node, threads) + bench::secondsOf([&] {
                const Box box = node->info().box();
                sorvel::parallelFor(box.y(), box.t(), threads, [&](int y) {
                  Row row(box.x(), box.r());
                  row.get(*node, y, box.x(), box.r(), Mask_RGBA);
                });
              });
  m.peakMB = static_cast<double>(peakKilobytes() - before) / 1024.0;
  node->close();
  return m;
}

// render() in a child process, its figures passed back through a pipe.
Measure inChild(int n, const char* outputType, unsigned threads) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    const Measure m = render(n, outputType, threads);
    if (write(pipeEnds[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  close(pipeEnds[1]);
  Measure m;
  const bool read = ::read(pipeEnds[0], &m, sizeof m) == sizeof m;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!read || status != 0) {
    std::fprintf(stderr, "the measurement of n = %d failed\n", n);
    std::exit(1);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int largest = 100000;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--largest") == 0) largest = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--threads") == 0) threads = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
  }
  std::printf("one deep pixel of n nested volumes, bench lens, %u threads: open + rows\n", threads);
  std::printf("%7s %12s %12s %10s %14s %14s\n", "n", "visual. s", "defocus s", "vis/defo", "visual. MB", "defocus MB");
  for (int n : {1000, 2000, 4000, 20000, 100000}) {
    if (n > largest) break;
    const Measure v = inChild(n, "Focal Distance Visualization", threads);
    const Measure d = inChild(n, "Defocused Image", threads);
    std::printf("%7d %12.4f %12.4f %10.2f %14.1f %14.1f\n", n, v.seconds, d.seconds, v.seconds / d.seconds, v.peakMB,
                d.peakMB);
    std::fflush(stdout);
  }
  return 0;
}
