#include "defocus/RowScatter.h"

#include <cstdlib>

#include "defocus/ChromaticShift.h"
#include "defocus/KernelFootprint.h"

namespace {

// The row is compiled once per instruction set below; everything it calls
// must be inlined into each copy to run on that copy's vector width.
#define SORVEL_HOT [[gnu::always_inline]] inline

// One pass's kernel row on the line: output column x takes k[x].
struct PassSpan {
  const float* k;
  float w;
  int begin, end;
};

SORVEL_HOT bool passSpan(const ztScatterLine& line, const ztBankKernel& kernel, const float* plane, float w, int X,
                         int Y, PassSpan& span) {
  if (!(w > 0.0f) || !plane) return false;
  KernelRowSpan s;
  if (!kernelRowSpan(X, Y, line.x, line.y, line.r, kernel.width, kernel.half, s)) return false;
  span.k = plane + s.row * kernel.width + s.firstKernelColumn - s.firstColumn;
  span.w = w;
  span.begin = s.firstColumn;
  span.end = s.firstColumn + s.count;
  return true;
}

// A colour row takes kernel x value x pass weight; a weight row kernel x pass
// weight.
template <bool kWeightRow>
SORVEL_HOT float term(float k, float v, float w) {
  if constexpr (kWeightRow)
    return k * w;
  else
    return k * v * w;
}

template <bool kWeightRow>
SORVEL_HOT void addPass(float* __restrict acc, const float* __restrict k, float v, float w, int begin, int end) {
  for (int i = begin; i < end; ++i) acc[i] += term<kWeightRow>(k[i], v, w);
}

// Both passes on the same columns: the first pass's addition, then the second's.
template <bool kWeightRow>
SORVEL_HOT void addTwoPasses(float* __restrict acc, const float* __restrict k0, const float* __restrict k1, float v,
                             float w0, float w1, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    const float first = acc[i] + term<kWeightRow>(k0[i], v, w0);
    acc[i] = first + term<kWeightRow>(k1[i], v, w1);
  }
}

// Adds the passes of one source pixel to one accumulation row. The second
// pass's kernel is never narrower, so its span usually encloses the first's
// and one sweep serves both where they overlap.
template <bool kWeightRow>
SORVEL_HOT void addPasses(float* acc, const PassSpan* spans, int count, float v) {
  const PassSpan& a = spans[0];
  if (count == 1) {
    addPass<kWeightRow>(acc, a.k, v, a.w, a.begin, a.end);
    return;
  }
  const PassSpan& b = spans[1];
  if (b.begin <= a.begin && a.end <= b.end) {
    addPass<kWeightRow>(acc, b.k, v, b.w, b.begin, a.begin);
    addTwoPasses<kWeightRow>(acc, a.k, b.k, v, a.w, b.w, a.begin, a.end);
    addPass<kWeightRow>(acc, b.k, v, b.w, a.end, b.end);
  } else {
    addPass<kWeightRow>(acc, a.k, v, a.w, a.begin, a.end);
    addPass<kWeightRow>(acc, b.k, v, b.w, b.begin, b.end);
  }
}

// Columns of the source row whose reach covers the line, ascending.
SORVEL_HOT int reachingColumns(const ztScatterLine& line, const ztScatterSource& source, int* columns) {
  const float rowsAway = static_cast<float>(std::abs(source.yy - line.y));
  int n = 0;
  for (int xx = line.x - line.pad; xx < line.r + line.pad; ++xx) {
    columns[n] = xx;
    n += source.reach[xx] >= rowsAway ? 1 : 0;
  }
  return n;
}

SORVEL_HOT void spreadPixel(const ztScatterLine& line, const ztScatterSource& source, ztSliceAccumulators& acc,
                            int xx) {
  const ztSpreadPlan& plan = *line.plan;
  const int slice = static_cast<int>(source.slice[xx]);
  acc.touch(slice);
  const int kernel[2] = {static_cast<int>(source.kernel[0][xx]), static_cast<int>(source.kernel[1][xx])};
  const float weight[2] = {source.weight[0][xx], source.weight[1][xx]};
  for (int g = 0; g < line.groupCount; ++g) {
    const ztScatterGroup& group = line.groups[g];
    int X = xx, Y = source.yy;
    if (source.shift[0]) {
      const float shift = source.shift[group.shiftClass][xx];
      X = shiftedCoordinate(xx, shift);
      Y = shiftedCoordinate(source.yy, shift);
    }
    PassSpan spans[2];
    int count = 0;
    for (int k = 0; k < 2; ++k)
      if (passSpan(line, plan.kernels[kernel[k]], plan.plane(kernel[k], group.planGroup), weight[k], X, Y,
                   spans[count]))
        ++count;
    if (count == 0) continue;
    for (int c = group.firstColour; c < group.firstColour + group.colourCount; ++c)
      addPasses<false>(acc.colour(slice, c), spans, count, source.values[c][xx]);
    addPasses<true>(acc.weight(slice, group.weightRow), spans, count, 0.0f);
  }
}

SORVEL_HOT void scatter(const ztScatterLine& line, const ztScatterSource& source, ztSliceAccumulators& acc,
                        int* columns) {
  const int n = reachingColumns(line, source, columns);
  for (int i = 0; i < n; ++i) spreadPixel(line, source, acc, columns[i]);
}

// Plain multiplies and adds in every copy (no fused multiply-add), so each
// copy produces the same bits.
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512"))) void scatterAvx512(
    const ztScatterLine& line, const ztScatterSource& source, ztSliceAccumulators& acc, int* columns) {
  scatter(line, source, acc, columns);
}

__attribute__((target("avx2"))) void scatterAvx2(const ztScatterLine& line, const ztScatterSource& source,
                                                 ztSliceAccumulators& acc, int* columns) {
  scatter(line, source, acc, columns);
}

void scatterBaseline(const ztScatterLine& line, const ztScatterSource& source, ztSliceAccumulators& acc,
                     int* columns) {
  scatter(line, source, acc, columns);
}

using ScatterFunction = void (*)(const ztScatterLine&, const ztScatterSource&, ztSliceAccumulators&, int*);

ScatterFunction widestScatter() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
    return scatterAvx512;
  if (__builtin_cpu_supports("avx2")) return scatterAvx2;
  return scatterBaseline;
}

}  // namespace

void scatterSourceRow(const ztScatterLine& line, const ztScatterSource& source, ztSliceAccumulators& acc,
                      int* columns) {
  static const ScatterFunction scatterRow = widestScatter();
  scatterRow(line, source, acc, columns);
}
