// Opening time and memory of the kernel bank: hero kernel, padding estimate
// and the bank filled on the host's worker threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "host/Iop.h"
#include "host/Thread.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

namespace {

// An image of one constant value in every channel.
class ConstantImage : public Iop {
 public:
  ConstantImage(const Format& format, const ChannelSet& channels, float value) : Iop(nullptr), value_(value) {
    info_.format(format);
    info_.setBox(format);
    info_.channels(channels);
  }
  const char* Class() const override { return "ConstantImage"; }
  void _validate(bool) override {}
  void engine(int, int x, int r, const ChannelSet& channels, Row& out) override {
    for (Channel z : channels) std::fill(out.writable(z) + x, out.writable(z) + r, value_);
  }

 private:
  float value_;
};

// Bytes the bank holds: every plane plus each kernel's table of planes.
std::uint64_t bankBytes(const std::vector<ztChannelFloatBuffer>& bank) {
  std::uint64_t total = 0;
  for (const ztChannelFloatBuffer& kernel : bank) {
    total += kernel.channels.capacity() * sizeof(std::vector<float>);
    for (const auto& plane : kernel.channels) total += plane.capacity() * sizeof(float);
  }
  return total;
}

// A 1024 x 1024 depth image far behind the focus needs the full blur, so the
// bank grows to max_kernelsize.
void BM_OpenBank(benchmark::State& state) {
  const int maxSize = static_cast<int>(state.range(0));
  const unsigned saved = Thread::numCPUs;
  Thread::numCPUs = static_cast<unsigned>(state.range(1));
  ConstantImage depth(Format(1024, 1024), {Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha, Chan_Z}, 1000.0f);
  ztSorvel node(nullptr);
  node.connect(0, &depth);
  node.settings.max_kernelsize = maxSize;
  node.settings.kernelType = kKernelBlades;
  node.settings.focalPlane = 100.0f;
  node.settings.focusRegionSize = 1.0f;
  node.settings.multiplier = static_cast<float>(maxSize);
  node.validate(true);
  node.request(0, 0, 1024, 1024, Mask_RGBA, 1);
  for (auto _ : state) {
    node.initialize();
    benchmark::ClobberMemory();
  }
  state.counters["kernels"] = static_cast<double>(node.kernelBank.size());
  state.counters["bank_bytes"] = static_cast<double>(bankBytes(node.kernelBank));
  Thread::numCPUs = saved;
}

// The hero kernel resampled from a kernel image through single-pixel reads.
void BM_HeroFromKernelImage(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  ConstantImage image(Format(2 * size, 2 * size), Mask_RGBA, 0.5f);
  image.validate(true);
  ztSorvel node(nullptr);
  node.connect(1, &image);
  node.settings.kernelType = kKernelInput;
  node.settings.max_kernelsize = size;
  for (auto _ : state) {
    node.makeHeroKernel(false);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_OpenBank)
    ->ArgsProduct({{64, 128, 256}, {1, 8, 16}})
    ->ArgNames({"max_kernelsize", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HeroFromKernelImage)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
