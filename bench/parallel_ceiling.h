#pragma once

// The speed-up that work needing nothing from other threads gets on this
// machine: equal pieces handed out one at a time, each multiply-adding a
// kernel row into an accumulation row that its thread keeps in cache, with
// the vectors the scatter uses here. On a virtual machine whose cores are
// shared with others this falls well short of the thread count; a parallel
// row loop can only be judged against it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace bench {

namespace ceiling {

constexpr int kRowFloats = 8192;  // 32 KB of accumulators and 32 KB of kernel, as a few footprint rows
constexpr int kSweepsPerPiece = 300;
constexpr int kPieces = 3000;

template <int kWidth>
[[gnu::always_inline]] inline float accumulate(float* acc, const float* kernel, float v, float w) {
  typedef float Lanes __attribute__((vector_size(kWidth * sizeof(float))));
  for (int sweep = 0; sweep < kSweepsPerPiece; ++sweep) {
    for (int i = 0; i < kRowFloats; i += kWidth) {
      Lanes sum, k;
      __builtin_memcpy(&sum, acc + i, sizeof sum);
      __builtin_memcpy(&k, kernel + i, sizeof k);
      sum = sum + k * v * w;
      __builtin_memcpy(acc + i, &sum, sizeof sum);
    }
    v = -v;  // keeps the sums bounded
  }
  return acc[kRowFloats / 2];
}

__attribute__((target("avx2"))) inline float accumulateAvx2(float* acc, const float* kernel, float v, float w) {
  return accumulate<8>(acc, kernel, v, w);
}

inline float accumulateBaseline(float* acc, const float* kernel, float v, float w) {
  return accumulate<4>(acc, kernel, v, w);
}

inline double secondsOnThreads(unsigned threads) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  std::atomic<int> next{0};
  std::atomic<float> sink{0.0f};
  const auto start = std::chrono::steady_clock::now();
  auto worker = [&] {
    std::vector<float> acc(kRowFloats, 0.0f), kernel(kRowFloats, 0.5f);
    float kept = 0.0f;
    while (next.fetch_add(1, std::memory_order_relaxed) < kPieces)
      kept += avx2 ? accumulateAvx2(acc.data(), kernel.data(), 0.25f, 0.75f)
                   : accumulateBaseline(acc.data(), kernel.data(), 0.25f, 0.75f);
    sink.store(kept, std::memory_order_relaxed);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ceiling

// The ceiling's speed-up on `threads` threads over one, each the fastest of
// `repeat` runs as the frames' figures are.
inline double parallelCeiling(unsigned threads, int repeat) {
  double one = 1e30, many = 1e30;
  for (int i = 0; i < std::max(1, repeat); ++i) {
    one = std::min(one, ceiling::secondsOnThreads(1));
    many = std::min(many, ceiling::secondsOnThreads(threads));
  }
  return one / many;
}

}  // namespace bench
