#include "defocus/RowScatter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "defocus/ChromaticShift.h"
#include "defocus/KernelFootprint.h"

namespace {

// The row is compiled once per instruction set below; everything it calls
// must be inlined into each copy to run on that copy's vector width.
#define SORVEL_HOT [[gnu::always_inline]] inline

// One pass of a source pixel's footprint: the output columns [begin, end) it
// covers, the same on every line it reaches.
struct PassColumns {
  const float* plane;
  int kernel;  // bank index
  int width, half;
  float w;
  int begin, end;
  int firstKernelColumn;  // kernel column landing on `begin`
};

SORVEL_HOT bool passColumns(const ztScatterRows& rows, int index, int group, float w, int X, PassColumns& pass) {
  const float* plane = rows.plan->plane(index, group);
  if (!(w > 0.0f) || !plane) return false;
  const ztBankKernel& kernel = rows.plan->kernels[index];
  KernelRowSpan s;
  if (!kernelRowSpan(X, 0, rows.x, 0, rows.r, kernel.width, kernel.half, s)) return false;
  pass = {plane, index, kernel.width, kernel.half, w, s.firstColumn, s.firstColumn + s.count, s.firstKernelColumn};
  return true;
}

// One pass's kernel row on one line: output column x takes k[x].
struct PassSpan {
  const float* k;
  float w;
  int begin, end;
  int kernel;  // bank index
};

// False when the footprint centred on row Y misses line y.
SORVEL_HOT bool passSpan(const PassColumns& pass, int Y, int y, PassSpan& span) {
  if (std::abs(Y - y) > pass.half) return false;
  span.k = pass.plane + (pass.half + (Y - y)) * pass.width + pass.firstKernelColumn - pass.begin;
  span.w = pass.w;
  span.begin = pass.begin;
  span.end = pass.end;
  span.kernel = pass.kernel;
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

constexpr int kLanes = ztSliceAccumulators::kLanes;

// The common case, for finite values: both passes' kernel rows read through
// their zero padding over whole aligned chunks covering [begin, end). A column
// a pass does not cover takes 0 x value x weight, which leaves the sum as it
// was (a sum that starts at +0 never becomes -0), so every accumulator still
// receives exactly the plain scatter's additions. k0, k1 are indexed by
// absolute column.
// One aligned chunk of columns; the vector type is lowered to whatever width
// each copy of the row is compiled for.
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));

template <int kPasses, int kChannels, bool kWithWeight>
SORVEL_HOT void addChunks(float* const* colourRows, std::ptrdiff_t line, const float* channelValues, float* weight,
                          const float* k0, const float* k1, float w0, float w1, int first, int end) {
  // Local copies: the stores below could otherwise alias the values.
  float* colour[kChannels];
  float v[kChannels];
  for (int c = 0; c < kChannels; ++c) {
    colour[c] = colourRows[c] + line;
    v[c] = channelValues[c];
  }
  for (int i = first; i < end; i += kLanes) {
    Lanes a, b;
    __builtin_memcpy(&a, k0 + i, sizeof a);
    if constexpr (kPasses == 2) __builtin_memcpy(&b, k1 + i, sizeof b);
    for (int c = 0; c < kChannels; ++c) {
      Lanes sum;
      __builtin_memcpy(&sum, colour[c] + i, sizeof sum);
      sum = sum + a * v[c] * w0;
      if constexpr (kPasses == 2) sum = sum + b * v[c] * w1;
      __builtin_memcpy(colour[c] + i, &sum, sizeof sum);
    }
    if constexpr (kWithWeight) {
      Lanes sum;
      __builtin_memcpy(&sum, weight + i, sizeof sum);
      sum = sum + a * w0;
      if constexpr (kPasses == 2) sum = sum + b * w1;
      __builtin_memcpy(weight + i, &sum, sizeof sum);
    }
  }
}

// A group's channels four at a time, the weight row with the last few. The
// colour rows are those of the first line moved by `line`.
template <int kPasses>
SORVEL_HOT void addGroupChunks(float* const* colour, std::ptrdiff_t line, const float* values, int channels,
                               float* weight, const float* k0, const float* k1, float w0, float w1, int first,
                               int end) {
  int c = 0;
  for (; channels - c > 4; c += 4)
    addChunks<kPasses, 4, false>(colour + c, line, values + c, weight, k0, k1, w0, w1, first, end);
  switch (channels - c) {
    case 1: addChunks<kPasses, 1, true>(colour + c, line, values + c, weight, k0, k1, w0, w1, first, end); break;
    case 2: addChunks<kPasses, 2, true>(colour + c, line, values + c, weight, k0, k1, w0, w1, first, end); break;
    case 3: addChunks<kPasses, 3, true>(colour + c, line, values + c, weight, k0, k1, w0, w1, first, end); break;
    default: addChunks<kPasses, 4, true>(colour + c, line, values + c, weight, k0, k1, w0, w1, first, end); break;
  }
}

// Kernel row of pass `kernel` for a footprint centred on X, Y on line y,
// indexed by absolute column, read from the padded copy.
SORVEL_HOT const float* paddedRow(const ztScatterRows& rows, int kernel, int group, int X, int Y, int y) {
  const ztPaddedPlane& p = rows.plan->paddedPlane(kernel, group);
  const int half = rows.plan->kernels[kernel].half;
  return p.row0 + (half + (Y - y)) * p.stride + half - X;
}

// Columns of the source row whose reach covers one of the lines, ascending.
SORVEL_HOT int reachingColumns(const ztScatterRows& rows, const ztScatterSource& source, int* columns) {
  const int last = rows.y + rows.lines - 1;
  const float rowsAway = static_cast<float>(std::max({0, rows.y - source.yy, source.yy - last}));
  int n = 0;
  for (int xx = rows.x - rows.pad; xx < rows.r + rows.pad; ++xx) {
    columns[n] = xx;
    n += source.reach[xx] >= rowsAway ? 1 : 0;
  }
  return n;
}

// What a source pixel spreads in one group, the same on every line.
struct GroupFootprint {
  int X, Y;  // centre, shifted
  PassColumns passes[2];
  int count;
  int reach;  // rows away from Y the widest pass reaches
  bool finite;
  float* const* colour;  // rows of the first line
  float* weight;
};

// The source pixel's passes on line `line`, with the same arithmetic as a
// scatter into that line alone.
SORVEL_HOT void spreadLine(const ztScatterRows& rows, const ztScatterGroup& group, const GroupFootprint& f,
                           const float* values, ztSliceAccumulators& acc, int line) {
  const int y = rows.y + line;
  PassSpan spans[2];
  int count = 0;
  for (int k = 0; k < f.count; ++k)
    if (passSpan(f.passes[k], f.Y, y, spans[count])) ++count;
  if (count == 0) return;
  const std::ptrdiff_t offset = line * acc.lineStride();
  float* weightRow = f.weight + offset;
  // The second pass's kernel is never narrower, so its span holds the first's.
  const PassSpan& wide = spans[count - 1];
  if (f.finite && wide.begin <= spans[0].begin && spans[0].end <= wide.end) {
    const int first = acc.chunkStart(wide.begin);
    const float* k0 = paddedRow(rows, spans[0].kernel, group.planGroup, f.X, f.Y, y);
    if (count == 2)
      addGroupChunks<2>(f.colour, offset, values, group.colourCount, weightRow, k0,
                        paddedRow(rows, spans[1].kernel, group.planGroup, f.X, f.Y, y), spans[0].w, spans[1].w,
                        first, wide.end);
    else
      addGroupChunks<1>(f.colour, offset, values, group.colourCount, weightRow, k0, k0, spans[0].w, 0.0f, first,
                        wide.end);
    return;
  }
  for (int c = 0; c < group.colourCount; ++c) addPasses<false>(f.colour[c] + offset, spans, count, values[c]);
  addPasses<true>(weightRow, spans, count, 0.0f);
}

SORVEL_HOT void spreadPixel(const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc,
                            int xx) {
  const int slice = static_cast<int>(source.slice[xx]);
  acc.touch(slice);
  const int kernel[2] = {static_cast<int>(source.kernel[0][xx]), static_cast<int>(source.kernel[1][xx])};
  const float weight[2] = {source.weight[0][xx], source.weight[1][xx]};
  for (int g = 0; g < rows.groupCount; ++g) {
    const ztScatterGroup& group = rows.groups[g];
    GroupFootprint f;
    f.X = xx;
    f.Y = source.yy;
    if (source.shift[0]) {
      const float shift = source.shift[group.shiftClass][xx];
      f.X = shiftedCoordinate(xx, shift);
      f.Y = shiftedCoordinate(source.yy, shift);
    }
    f.count = 0;
    f.reach = -1;
    for (int k = 0; k < 2; ++k)
      if (passColumns(rows, kernel[k], group.planGroup, weight[k], f.X, f.passes[f.count]))
        f.reach = std::max(f.reach, f.passes[f.count++].half);
    const int firstLine = std::max(0, f.Y - f.reach - rows.y);
    const int endLine = std::min(rows.lines, f.Y + f.reach + 1 - rows.y);
    if (f.count == 0 || firstLine >= endLine) continue;

    float* values = rows.values;
    float** colour = rows.colours;
    f.finite = true;
    for (int c = 0; c < group.colourCount; ++c) {
      values[c] = source.values[group.firstColour + c][xx];
      colour[c] = acc.colour(slice, 0, group.firstColour + c);
      f.finite = f.finite && std::isfinite(values[c]);
    }
    f.colour = colour;
    f.weight = acc.weight(slice, 0, group.weightRow);
    for (int line = firstLine; line < endLine; ++line) spreadLine(rows, group, f, values, acc, line);
  }
}

SORVEL_HOT void scatter(const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc,
                        int* columns) {
  const int n = reachingColumns(rows, source, columns);
  for (int i = 0; i < n; ++i) spreadPixel(rows, source, acc, columns[i]);
}

// Plain multiplies and adds in every copy (no fused multiply-add), so each
// copy produces the same bits.
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512"))) void scatterAvx512(
    const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc, int* columns) {
  scatter(rows, source, acc, columns);
}

__attribute__((target("avx2"))) void scatterAvx2(const ztScatterRows& rows, const ztScatterSource& source,
                                                 ztSliceAccumulators& acc, int* columns) {
  scatter(rows, source, acc, columns);
}

void scatterBaseline(const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc,
                     int* columns) {
  scatter(rows, source, acc, columns);
}

using ScatterFunction = void (*)(const ztScatterRows&, const ztScatterSource&, ztSliceAccumulators&, int*);

ScatterFunction widestScatter() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
    return scatterAvx512;
  if (__builtin_cpu_supports("avx2")) return scatterAvx2;
  return scatterBaseline;
}

}  // namespace

void scatterSourceRow(const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc,
                      int* columns) {
  static const ScatterFunction scatterRow = widestScatter();
  scatterRow(rows, source, acc, columns);
}
