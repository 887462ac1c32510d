// The machine's peak single-precision multiply-add rate: independent chains
// of fused multiply-adds held in vector registers, on one core and on every
// core at once. Built with -march=native so it uses the widest vectors here.
#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr long kIterations = 200'000'000;

// Enough independent accumulators to cover the multiply-add latency on every
// port; each iteration is kChains multiply-adds of kLanes floats.
template <typename Vector, int kLanes, typename Fma>
double chainRate(Vector seed, Fma fma, float& sink) {
  constexpr int kChains = 12;
  Vector acc[kChains];
  for (int c = 0; c < kChains; ++c) acc[c] = seed;
  const Vector a = seed, b = seed;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < kIterations; ++i)
    for (int c = 0; c < kChains; ++c) acc[c] = fma(acc[c], a, b);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  float lanes[kLanes];
  for (int c = 1; c < kChains; ++c) acc[0] = fma(acc[0], acc[c], b);
  std::memcpy(lanes, &acc[0], sizeof lanes);
  sink += lanes[0];
  return static_cast<double>(kIterations) * kChains * kLanes / seconds;
}

double rate256(float& sink) {
  return chainRate<__m256, 8>(_mm256_set1_ps(0.999999f),
                              [](__m256 c, __m256 a, __m256 b) { return _mm256_fmadd_ps(c, a, b); }, sink);
}

#ifdef __AVX512F__
double rate512(float& sink) {
  return chainRate<__m512, 16>(_mm512_set1_ps(0.999999f),
                               [](__m512 c, __m512 a, __m512 b) { return _mm512_fmadd_ps(c, a, b); }, sink);
}
#endif

// Rate of `measure` on `threads` threads at once, summed.
template <typename Measure>
double onThreads(unsigned threads, Measure measure) {
  std::vector<double> rates(threads);
  std::vector<float> sinks(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back([&, t] { rates[t] = measure(sinks[t]); });
  for (std::thread& w : workers) w.join();
  double total = 0;
  for (double r : rates) total += r;
  return total;
}

void report(const char* width, double (*measure)(float&)) {
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  const double one = onThreads(1, measure);
  const double every = onThreads(all, measure);
  std::printf("%s  1 core: %7.1f G multiply-adds/s   %u cores: %7.1f G multiply-adds/s\n", width, one * 1e-9, all,
              every * 1e-9);
}

}  // namespace

int main() {
  report("256-bit", rate256);
#ifdef __AVX512F__
  report("512-bit", rate512);
#endif
  return 0;
}
