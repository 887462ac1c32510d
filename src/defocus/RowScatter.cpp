#include "defocus/RowScatter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "defocus/ChromaticShift.h"
#include "defocus/KernelFootprint.h"
#include "kernels/FieldClip.h"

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
  float wColour;  // the weight colour rows take: w, unless a darkening clip keeps light out
  int begin, end;
  int firstKernelColumn;  // kernel column landing on `begin`
};

SORVEL_HOT bool passColumns(const ztScatterRows& rows, int index, int group, float w, float wColour, int X,
                            PassColumns& pass) {
  const float* plane = rows.plan->plane(index, group);
  if (!(w > 0.0f) || !plane) return false;
  const ztBankKernel& kernel = rows.plan->kernels[index];
  KernelRowSpan s;
  if (!kernelRowSpan(X, 0, rows.x, 0, rows.r, kernel.width, kernel.half, s)) return false;
  pass = {plane, index, kernel.width, kernel.half, w, wColour, s.firstColumn, s.firstColumn + s.count,
          s.firstKernelColumn};
  return true;
}

// One pass's kernel row on one line: output column x takes k[x].
struct PassSpan {
  const float* k;
  float w, wColour;
  int begin, end;
  int kernel;  // bank index
};

// The pass's kernel row on a line dy rows below the footprint's centre.
SORVEL_HOT PassSpan passSpan(const PassColumns& pass, int dy) {
  return {pass.plane + (pass.half + dy) * pass.width + pass.firstKernelColumn - pass.begin, pass.w, pass.wColour,
          pass.begin, pass.end, pass.kernel};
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

template <bool kWeightRow>
SORVEL_HOT float rowWeight(const PassSpan& span) {
  return kWeightRow ? span.w : span.wColour;
}

// Adds the passes of one source pixel to one accumulation row. The second
// pass's kernel is never narrower, so its span usually encloses the first's
// and one sweep serves both where they overlap.
template <bool kWeightRow>
SORVEL_HOT void addPasses(float* acc, const PassSpan* spans, int count, float v) {
  const PassSpan& a = spans[0];
  const float wa = rowWeight<kWeightRow>(a);
  if (count == 1) {
    addPass<kWeightRow>(acc, a.k, v, wa, a.begin, a.end);
    return;
  }
  const PassSpan& b = spans[1];
  const float wb = rowWeight<kWeightRow>(b);
  if (b.begin <= a.begin && a.end <= b.end) {
    addPass<kWeightRow>(acc, b.k, v, wb, b.begin, a.begin);
    addTwoPasses<kWeightRow>(acc, a.k, b.k, v, wa, wb, a.begin, a.end);
    addPass<kWeightRow>(acc, b.k, v, wb, a.end, b.end);
  } else {
    addPass<kWeightRow>(acc, a.k, v, wa, a.begin, a.end);
    addPass<kWeightRow>(acc, b.k, v, wb, b.begin, b.end);
  }
}

// The common case, for finite values: both passes' kernel rows read through
// their zero padding over whole aligned chunks covering [begin, end). A column
// a pass does not cover takes 0 x value x weight, which leaves the sum as it
// was (a sum that starts at +0 never becomes -0), so every accumulator still
// receives exactly the plain scatter's additions. k0, k1 are indexed by
// absolute column.
// A chunk is one vector of the width each copy of the row is compiled for:
// wider vectors than the machine's would be lowered through memory, and a
// narrower footprint wastes fewer lanes.
template <int kWidth>
struct LaneVector;
template <>
struct LaneVector<4> {
  typedef float type __attribute__((vector_size(16)));
  typedef int columns __attribute__((vector_size(16)));
};
template <>
struct LaneVector<8> {
  typedef float type __attribute__((vector_size(32)));
  typedef int columns __attribute__((vector_size(32)));
};
template <>
struct LaneVector<16> {
  typedef float type __attribute__((vector_size(64)));
  typedef int columns __attribute__((vector_size(64)));
};
static_assert(ztSliceAccumulators::kLanes % 16 == 0 && ztPaddedPlane::kKernelPadding >= 16,
              "a chunk may reach 15 columns past either end of a row");

// Columns a clipped footprint keeps: the chunks' lanes outside [first, end)
// take kernel values of 0.
struct LaneMask {
  int first, end;
};

// A lane of a chunk at column i is kept when first <= i + lane < end: the
// masks of both bounds are windows of this table (no vector comparisons,
// which some copies of the row would spell out lane by lane).
alignas(64) constexpr int kLaneWindows[48] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

// Zeroes the kernel values of the chunk at column i whose lanes lie outside
// the mask (the chunks at a clipped row's ends).
template <int kWidth>
SORVEL_HOT void maskLanes(typename LaneVector<kWidth>::type& k, int i, const LaneMask& mask) {
  using Columns = typename LaneVector<kWidth>::columns;
  const int skipped = std::clamp(mask.first - i, 0, kWidth), kept = std::clamp(mask.end - i, 0, kWidth);
  Columns bits, from, below;
  __builtin_memcpy(&bits, &k, sizeof k);
  __builtin_memcpy(&from, kLaneWindows + 16 - skipped, sizeof from);
  __builtin_memcpy(&below, kLaneWindows + 32 - kept, sizeof below);
  bits &= from & below;
  __builtin_memcpy(&k, &bits, sizeof k);
}

// The two passes' weights, for colour rows and for the weight row.
struct PassWeights {
  float colour[2];
  float weight[2];
};

template <int kWidth, int kPasses, int kChannels, bool kWithWeight, bool kMasked>
SORVEL_HOT void addChunks(float* colourRows, std::ptrdiff_t rowStride, const float* channelValues, float* weight,
                          const float* k0, const float* k1, const PassWeights& w, int first, int end,
                          const LaneMask& mask) {
  using Lanes = typename LaneVector<kWidth>::type;
  // Local copies: the stores below could otherwise alias the values.
  float* colour[kChannels];
  float v[kChannels];
  for (int c = 0; c < kChannels; ++c) {
    colour[c] = colourRows + c * rowStride;
    v[c] = channelValues[c];
  }
  for (int i = first; i < end; i += kWidth) {
    Lanes a, b;
    __builtin_memcpy(&a, k0 + i, sizeof a);
    if constexpr (kPasses == 2) __builtin_memcpy(&b, k1 + i, sizeof b);
    if (kMasked && (i < mask.first || i + kWidth > mask.end)) {
      maskLanes<kWidth>(a, i, mask);
      if constexpr (kPasses == 2) maskLanes<kWidth>(b, i, mask);
    }
    for (int c = 0; c < kChannels; ++c) {
      Lanes sum;
      __builtin_memcpy(&sum, colour[c] + i, sizeof sum);
      sum = sum + a * v[c] * w.colour[0];
      if constexpr (kPasses == 2) sum = sum + b * v[c] * w.colour[1];
      __builtin_memcpy(colour[c] + i, &sum, sizeof sum);
    }
    if constexpr (kWithWeight) {
      Lanes sum;
      __builtin_memcpy(&sum, weight + i, sizeof sum);
      sum = sum + a * w.weight[0];
      if constexpr (kPasses == 2) sum = sum + b * w.weight[1];
      __builtin_memcpy(weight + i, &sum, sizeof sum);
    }
  }
}

// A group's channels four at a time, the weight row with the last few. The
// colour rows follow each other `rowStride` apart.
template <int kWidth, int kPasses, bool kMasked>
SORVEL_HOT void addGroupChunks(float* colour, std::ptrdiff_t rowStride, const float* values, int channels,
                               float* weight, const float* k0, const float* k1, const PassWeights& w, int first,
                               int end, const LaneMask& mask) {
  int c = 0;
  for (; channels - c > 4; c += 4)
    addChunks<kWidth, kPasses, 4, false, kMasked>(colour + c * rowStride, rowStride, values + c, weight, k0, k1, w,
                                                  first, end, mask);
  float* last = colour + c * rowStride;
  const float* v = values + c;
  switch (channels - c) {
    case 1: addChunks<kWidth, kPasses, 1, true, kMasked>(last, rowStride, v, weight, k0, k1, w, first, end, mask); break;
    case 2: addChunks<kWidth, kPasses, 2, true, kMasked>(last, rowStride, v, weight, k0, k1, w, first, end, mask); break;
    case 3: addChunks<kWidth, kPasses, 3, true, kMasked>(last, rowStride, v, weight, k0, k1, w, first, end, mask); break;
    default: addChunks<kWidth, kPasses, 4, true, kMasked>(last, rowStride, v, weight, k0, k1, w, first, end, mask); break;
  }
}

// Both passes, or the one reaching, over whole chunks from `first` to `end`.
template <int kWidth, bool kMasked>
SORVEL_HOT void addReachingChunks(float* colour, std::ptrdiff_t rowStride, const float* values, int channels,
                                  float* weight, const float* const* k, const PassWeights& w, int count,
                                  int only, int first, int end, const LaneMask& mask) {
  if (count == 2) {
    addGroupChunks<kWidth, 2, kMasked>(colour, rowStride, values, channels, weight, k[0], k[1], w, first, end, mask);
  } else {
    const PassWeights one{{w.colour[only], 0.0f}, {w.weight[only], 0.0f}};
    addGroupChunks<kWidth, 1, kMasked>(colour, rowStride, values, channels, weight, k[only], k[only], one, first, end,
                                       mask);
  }
}

// Entries of the source row whose reach covers one of the lines, in order.
SORVEL_HOT int reachingEntries(const ztScatterRows& rows, const ztScatterSource& source, int* entries) {
  const int last = rows.y + rows.lines - 1;
  const float rowsAway = static_cast<float>(std::max({0, rows.y - source.yy, source.yy - last}));
  int n = 0;
  for (int i = source.first; i < source.end; ++i) {
    entries[n] = i;
    n += source.reach[i] >= rowsAway ? 1 : 0;
  }
  return n;
}

// What a source pixel spreads in one group, set up once for every line.
struct Footprint {
  const ztScatterGroup* group;
  const float* values;  // the group's values
  float* colour;        // its first colour row on line 0
  float* weight;        // its weight row on line 0
  int X, Y;             // centre, shifted
  int reach;            // rows away from Y the taller pass reaches
  int count;
  PassColumns passes[2];
  const float* padded[2];  // padded kernel row landing on row Y, by absolute column
  int paddedStride[2];
  const int* nonzero[2];  // that row's columns other than zero (see ztPaddedPlane)
  // Finite values, and a second pass whose columns hold the first's: whole
  // chunks over the wider pass serve both.
  bool wholeChunks;
  ztFieldClip clip;  // relative to (X, Y)
  // With a clip: the kept spans on lines firstSpanLine ... of the scratch's
  // spans from firstSpan on.
  int firstSpan, firstSpanLine;
  int slice;
  const float* kernelRows[2];  // each pass's padded plane, one for kernels of one size
  // The run of neighbours it leads (see RunMember): their first and how
  // many, itself included; none when it spreads alone.
  int firstMember, members;
  // Where a long run's members lie column by column (see RunColumns); -1
  // for a shorter one.
  std::ptrdiff_t columns;
};

// The clipping disc of entry i, none without field clipping.
SORVEL_HOT ztFieldClip entryClip(const ztScatterSource& source, int i) {
  if (!source.clip[0]) return {};
  return {source.clip[0][i], source.clip[1][i], source.clip[2][i]};
}

// Entry i's values in the group, and whether they are all finite.
SORVEL_HOT bool copyValues(const ztScatterSource& source, int i, const ztScatterGroup& group, float* values) {
  bool finite = true;
  for (int c = 0; c < group.colourCount; ++c) {
    values[c] = source.values[group.firstColour + c][i];
    finite = finite && std::isfinite(values[c]);
  }
  return finite;
}

// Where entry i's footprint in `group` is centred: its column and row, moved
// by the group's chromatic shift and by focus breathing.
SORVEL_HOT void footprintCentre(const ztScatterSource& source, const ztScatterGroup& group, int i, int& X, int& Y) {
  X = source.column ? source.column[i] : i;
  Y = source.yy;
  if (source.shift[0] || source.breath[0]) {
    const float shift = source.shift[0] ? source.shift[group.shiftClass][i] : 0.0f;
    X = shiftedCoordinate(X, footprintShift(shift, source.breath[0] ? source.breath[0][i] : 0.0f));
    Y = shiftedCoordinate(Y, footprintShift(shift, source.breath[0] ? source.breath[1][i] : 0.0f));
  }
}

SORVEL_HOT bool setUpFootprint(const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc,
                               int i, const ztScatterGroup& group, float* values, Footprint& f) {
  footprintCentre(source, group, i, f.X, f.Y);
  f.count = 0;
  f.reach = -1;
  f.clip = entryClip(source, i);
  for (int k = 0; k < 2; ++k) {
    const int kernel = static_cast<int>(source.kernel[k][i]);
    PassColumns& pass = f.passes[f.count];
    const float plain = source.weight[k][i];
    const float w = f.clip.clips() ? source.clipWeight[2 * group.planGroup + k][i] : plain;
    if (!passColumns(rows, kernel, group.planGroup, w, source.clipDarkens ? plain : w, f.X, pass)) continue;
    const ztPaddedPlane& p = rows.plan->paddedPlane(kernel, group.planGroup);
    f.padded[f.count] = p.row0 + pass.half * p.stride + pass.half - f.X;
    f.kernelRows[f.count] = p.row0;
    f.paddedStride[f.count] = p.stride;
    f.nonzero[f.count] = p.nonzero + 2 * pass.half;
    f.reach = std::max(f.reach, pass.half);
    ++f.count;
  }
  if (f.count == 0 || f.Y + f.reach < rows.y || f.Y - f.reach >= rows.y + rows.lines) return false;

  const int slice = static_cast<int>(source.slice[i]);
  acc.touch(slice);
  const bool finite = copyValues(source, i, group, values);
  f.slice = slice;
  f.group = &group;
  f.values = values;
  f.colour = acc.colour(slice, 0, group.firstColour);
  f.weight = acc.weight(slice, 0, group.weightRow);
  const PassColumns& wide = f.passes[f.count - 1];
  f.wholeChunks = finite && wide.begin <= f.passes[0].begin && f.passes[0].end <= wide.end;
  return true;
}

// The footprint's passes on one line, as a scatter into that line alone adds
// them.
template <int kWidth>
SORVEL_HOT void spreadLine(const ztScatterRows& rows, const Footprint& f, const ztClipColumns* keptSpans,
                           ztSliceAccumulators& acc, int line) {
  const int dy = f.Y - (rows.y + line);
  bool reaches[2];
  int count = 0;
  for (int k = 0; k < f.count; ++k) count += (reaches[k] = std::abs(dy) <= f.passes[k].half) ? 1 : 0;
  if (count == 0) return;
  // The columns the clipping keeps on this line (all of them unclipped).
  LaneMask kept{rows.x, rows.r};
  if (f.clip.clips()) {
    const ztClipColumns& columns = keptSpans[f.firstSpan + line - f.firstSpanLine];
    kept = {std::max(rows.x, f.X + columns.first), std::min(rows.r, f.X + columns.end)};
    if (kept.first >= kept.end) return;
  }
  const ztScatterGroup& group = *f.group;
  const std::ptrdiff_t offset = line * acc.lineStride(), rowStride = acc.rowStride();
  float* colour = f.colour + offset;
  float* weight = f.weight + offset;
  if (f.wholeChunks) {
    // Zeros at a kernel row's ends add nothing to a finite sum: only the
    // columns where a reaching pass holds other values are swept.
    int lo = kept.end, hi = kept.first;
    for (int k = 0; k < f.count; ++k) {
      if (!reaches[k]) continue;
      const int* nonzero = f.nonzero[k] + 2 * dy;
      const int kernelLeft = f.X - f.passes[k].half;
      const int first = std::max({f.passes[k].begin, kernelLeft + nonzero[0], kept.first});
      const int end = std::min({f.passes[k].end, kernelLeft + nonzero[1], kept.end});
      if (first >= end) continue;
      lo = std::min(lo, first);
      hi = std::max(hi, end);
    }
    if (lo >= hi) return;
    const int first = acc.chunkStart(lo, kWidth);
    const float* k[2] = {};
    PassWeights w{};
    for (int p = 0; p < f.count; ++p) {
      k[p] = f.padded[p] + dy * f.paddedStride[p];
      w.colour[p] = f.passes[p].wColour;
      w.weight[p] = f.passes[p].w;
    }
    const int only = reaches[0] ? 0 : 1;
    // Whole chunks reach past a clipped row's ends, where the kernel is not 0.
    if (f.clip.clips())
      addReachingChunks<kWidth, true>(colour, rowStride, f.values, group.colourCount, weight, k, w, count, only, first,
                                      hi, LaneMask{lo, hi});
    else
      addReachingChunks<kWidth, false>(colour, rowStride, f.values, group.colourCount, weight, k, w, count, only,
                                       first, hi, LaneMask{lo, hi});
    return;
  }
  PassSpan spans[2];
  count = 0;
  for (int k = 0; k < f.count; ++k)
    if (reaches[k]) {
      PassSpan& span = spans[count++] = passSpan(f.passes[k], dy);
      span.begin = std::clamp(span.begin, kept.first, kept.end);
      span.end = std::clamp(span.end, kept.first, kept.end);
    }
  for (int c = 0; c < group.colourCount; ++c) addPasses<false>(colour + c * rowStride, spans, count, f.values[c]);
  addPasses<true>(weight, spans, count, 0.0f);
}

// Neighbouring entries that land alike: on consecutive columns of one row,
// in one slice and group, over the same kernels, with finite values and
// unclipped. On every line their footprints are the same kernel rows shifted
// a column each, so the first one's footprint serves them all, and each chunk
// of accumulators takes the additions of all of them, entry after entry,
// while it is held in registers. Each keeps its own pass weights (by the
// footprint's pass; unclipped, the colour rows take the same) and values.
struct RunMember {
  float w[2];
};

SORVEL_HOT bool leadsRuns(const Footprint& f) { return f.wholeChunks && !f.clip.clips(); }

// Starts a run at f, which leads it with its own weights as member `slot`.
SORVEL_HOT void startRun(Footprint& f, int slot, RunMember* members) {
  f.firstMember = slot;
  RunMember& member = members[slot];
  f.members = leadsRuns(f) ? 1 : 0;
  for (int p = 0; p < f.count; ++p) member.w[p] = f.passes[p].w;
}

// Whether entry i lands as the run `head` leads, one column past its last
// member; if so its weights and values are taken as the next member's.
SORVEL_HOT bool joinsRun(const ztScatterRows& rows, const ztScatterSource& source, int i, const Footprint& head,
                         RunMember& member, float* values) {
  if (head.members == 0) return false;
  const ztScatterGroup& group = *head.group;
  int X, Y;
  footprintCentre(source, group, i, X, Y);
  if (X != head.X + head.members || Y != head.Y || static_cast<int>(source.slice[i]) != head.slice ||
      entryClip(source, i).clips())
    return false;
  int count = 0;
  for (int k = 0; k < 2; ++k) {
    const float w = source.weight[k][i];
    if (!(w > 0.0f)) continue;
    const int kernel = static_cast<int>(source.kernel[k][i]);
    if (count == head.count) return false;
    // Kernels of one size share their padded plane.
    if (kernel != head.passes[count].kernel &&
        rows.plan->paddedPlane(kernel, group.planGroup).row0 != head.kernelRows[count])
      return false;
    member.w[count] = w;
    ++count;
  }
  return count == head.count && copyValues(source, i, group, values);
}

// Colour channels [c, c + kChannels) of a run's entries [jFirst, jEnd) into
// the chunk at column i, and its weight row with them when kWithWeight: each
// entry's passes in turn, as addChunks adds one entry's. k0, k1 are entry
// 0's kernel rows by absolute column; entry j's are one column left.
template <int kWidth, int kPasses, int kChannels, bool kWithWeight>
SORVEL_HOT void addRunChunk(float* colour, std::ptrdiff_t rowStride, float* weight, const RunMember* members,
                            const float* values, int valueStride, int c, int jFirst, int jEnd, const float* k0,
                            const float* k1, const int* pass, int i) {
  using Lanes = typename LaneVector<kWidth>::type;
  Lanes sum[kChannels], weightSum;
  for (int ch = 0; ch < kChannels; ++ch) __builtin_memcpy(&sum[ch], colour + (c + ch) * rowStride + i, sizeof(Lanes));
  if constexpr (kWithWeight) __builtin_memcpy(&weightSum, weight + i, sizeof(Lanes));
  for (int j = jFirst; j < jEnd; ++j) {
    const RunMember& m = members[j];
    const float* v = values + static_cast<std::ptrdiff_t>(j) * valueStride + c;
    Lanes a, b;
    __builtin_memcpy(&a, k0 + i - j, sizeof a);
    if constexpr (kPasses == 2) __builtin_memcpy(&b, k1 + i - j, sizeof b);
    for (int ch = 0; ch < kChannels; ++ch) {
      sum[ch] = sum[ch] + a * v[ch] * m.w[pass[0]];
      if constexpr (kPasses == 2) sum[ch] = sum[ch] + b * v[ch] * m.w[pass[1]];
    }
    if constexpr (kWithWeight) {
      weightSum = weightSum + a * m.w[pass[0]];
      if constexpr (kPasses == 2) weightSum = weightSum + b * m.w[pass[1]];
    }
  }
  for (int ch = 0; ch < kChannels; ++ch) __builtin_memcpy(colour + (c + ch) * rowStride + i, &sum[ch], sizeof(Lanes));
  if constexpr (kWithWeight) __builtin_memcpy(weight + i, &weightSum, sizeof(Lanes));
}

// The members and their values, valueStride apart, of one run.
struct RunValues {
  const RunMember* members;
  const float* values;
  int valueStride;

  RunValues from(int member) const {
    return {members + member, values + static_cast<std::ptrdiff_t>(member) * valueStride, valueStride};
  }
};

// The chunk at column i of every row of the run's group: the colour rows
// four at a time, the weight row with the last few.
template <int kWidth, int kPasses>
SORVEL_HOT void addRunChunks(float* colour, std::ptrdiff_t rowStride, float* weight, int channels,
                             const RunValues& run, int jFirst, int jEnd, const float* k0, const float* k1,
                             const int* pass, int i) {
  const RunMember* m = run.members;
  const float* v = run.values;
  const int stride = run.valueStride;
  int c = 0;
  for (; channels - c > 4; c += 4)
    addRunChunk<kWidth, kPasses, 4, false>(colour, rowStride, weight, m, v, stride, c, jFirst, jEnd, k0, k1, pass, i);
  switch (channels - c) {
    case 1: addRunChunk<kWidth, kPasses, 1, true>(colour, rowStride, weight, m, v, stride, c, jFirst, jEnd, k0, k1, pass, i); break;
    case 2: addRunChunk<kWidth, kPasses, 2, true>(colour, rowStride, weight, m, v, stride, c, jFirst, jEnd, k0, k1, pass, i); break;
    case 3: addRunChunk<kWidth, kPasses, 3, true>(colour, rowStride, weight, m, v, stride, c, jFirst, jEnd, k0, k1, pass, i); break;
    default: addRunChunk<kWidth, kPasses, 4, true>(colour, rowStride, weight, m, v, stride, c, jFirst, jEnd, k0, k1, pass, i); break;
  }
}

// A long run's members column by column: one array per colour channel, then
// one per pass of its weights, `stride` apart, member j at [j], each with
// kMargin zeros on both sides so that a chunk of members may start up to
// kMargin - 1 before the first and end as far past the last.
struct RunColumns {
  static constexpr int kMargin = ztSliceAccumulators::kLanes;
  const float* arrays;  // member 0 of array 0
  std::ptrdiff_t stride;
};

// A run no shorter than this lays its members out column by column.
constexpr int kLongRun = 2 * ztSliceAccumulators::kLanes;

SORVEL_HOT RunColumns runColumns(const float* store, const Footprint& f) {
  return {store + f.columns + RunColumns::kMargin, f.members + 2 * RunColumns::kMargin};
}

// Lays out each long run's members column by column in `store`.
SORVEL_HOT void layOutColumns(Footprint* footprints, int count, const RunValues& members, std::vector<float>& store) {
  std::size_t used = 0;
  for (int i = 0; i < count; ++i) {
    Footprint& f = footprints[i];
    f.columns = -1;
    if (f.members < kLongRun) continue;
    const int channels = f.group->colourCount, arrays = channels + f.count;
    const std::ptrdiff_t stride = f.members + 2 * RunColumns::kMargin;
    if (store.size() < used + arrays * stride) store.resize(used + arrays * stride);
    f.columns = static_cast<std::ptrdiff_t>(used);
    used += arrays * stride;
    const RunValues run = members.from(f.firstMember);
    float* column = store.data() + f.columns;
    for (int a = 0; a < arrays; ++a, column += stride) {
      std::fill(column, column + RunColumns::kMargin, 0.0f);
      for (int j = 0; j < f.members; ++j)
        column[RunColumns::kMargin + j] = a < channels ? run.values[j * run.valueStride + a] : run.members[j].w[a - channels];
      std::fill(column + RunColumns::kMargin + f.members, column + stride, 0.0f);
    }
  }
}

// The chunk at column i of colour channels [c, c + kChannels) and of the
// weight row when kWithWeight, gathered: lane l takes, for the kernel
// columns t from hi - 1 down to lo (member j = i + l - X - t ascending), each
// member's passes in turn, as a scatter adds them. k0, k1 are the kernel
// rows by column from the footprint's centre; members off the run read the
// margins' zeros. j0 is the member lane 0 takes at t = 0.
template <int kWidth, int kPasses, int kChannels, bool kWithWeight>
SORVEL_HOT void gatherRunChunk(float* colour, std::ptrdiff_t rowStride, float* weight, const RunColumns& run, int c,
                               const float* w0, const float* w1, const float* k0, const float* k1, int lo, int hi,
                               int j0, int i) {
  using Lanes = typename LaneVector<kWidth>::type;
  Lanes sum[kChannels], weightSum;
  for (int ch = 0; ch < kChannels; ++ch) __builtin_memcpy(&sum[ch], colour + (c + ch) * rowStride + i, sizeof(Lanes));
  if constexpr (kWithWeight) __builtin_memcpy(&weightSum, weight + i, sizeof(Lanes));
  for (int t = hi - 1; t >= lo; --t) {
    const int j = j0 - t;
    Lanes a, b;
    __builtin_memcpy(&a, w0 + j, sizeof a);
    if constexpr (kPasses == 2) __builtin_memcpy(&b, w1 + j, sizeof b);
    for (int ch = 0; ch < kChannels; ++ch) {
      Lanes v;
      __builtin_memcpy(&v, run.arrays + (c + ch) * run.stride + j, sizeof v);
      sum[ch] = sum[ch] + k0[t] * v * a;
      if constexpr (kPasses == 2) sum[ch] = sum[ch] + k1[t] * v * b;
    }
    if constexpr (kWithWeight) {
      weightSum = weightSum + k0[t] * a;
      if constexpr (kPasses == 2) weightSum = weightSum + k1[t] * b;
    }
  }
  for (int ch = 0; ch < kChannels; ++ch) __builtin_memcpy(colour + (c + ch) * rowStride + i, &sum[ch], sizeof(Lanes));
  if constexpr (kWithWeight) __builtin_memcpy(weight + i, &weightSum, sizeof(Lanes));
}

template <int kWidth, int kPasses>
SORVEL_HOT void gatherRunChunks(float* colour, std::ptrdiff_t rowStride, float* weight, int channels,
                                const RunColumns& run, const int* pass, const float* k0, const float* k1, int lo,
                                int hi, int j0, int i) {
  const float* w0 = run.arrays + (channels + pass[0]) * run.stride;
  const float* w1 = run.arrays + (channels + pass[1]) * run.stride;
  int c = 0;
  for (; channels - c > 4; c += 4)
    gatherRunChunk<kWidth, kPasses, 4, false>(colour, rowStride, weight, run, c, w0, w1, k0, k1, lo, hi, j0, i);
  switch (channels - c) {
    case 1: gatherRunChunk<kWidth, kPasses, 1, true>(colour, rowStride, weight, run, c, w0, w1, k0, k1, lo, hi, j0, i); break;
    case 2: gatherRunChunk<kWidth, kPasses, 2, true>(colour, rowStride, weight, run, c, w0, w1, k0, k1, lo, hi, j0, i); break;
    case 3: gatherRunChunk<kWidth, kPasses, 3, true>(colour, rowStride, weight, run, c, w0, w1, k0, k1, lo, hi, j0, i); break;
    default: gatherRunChunk<kWidth, kPasses, 4, true>(colour, rowStride, weight, run, c, w0, w1, k0, k1, lo, hi, j0, i); break;
  }
}

// A run of n footprints on one line: chunk by chunk, each chunk taking the
// entries whose kernel rows meet it. Every accumulator receives the plain
// scatter's additions in its order, entry then pass; lanes a kernel row does
// not cover take its padding's zeros, which change no finite sum.
template <int kWidth>
SORVEL_HOT void spreadRunLine(const ztScatterRows& rows, const Footprint& f, const RunValues& run,
                              const float* columnStore, ztSliceAccumulators& acc, int line) {
  const int n = f.members;
  const int dy = f.Y - (rows.y + line);
  // The reaching passes, and the columns from X where their rows hold values.
  int pass[2] = {0, 0};
  int count = 0;
  int lo = ztPaddedPlane::kKernelPadding, hi = -ztPaddedPlane::kKernelPadding;
  for (int k = 0; k < f.count; ++k) {
    const int half = f.passes[k].half;
    if (std::abs(dy) > half) continue;
    pass[count++] = k;
    const int* nonzero = f.nonzero[k] + 2 * dy;
    if (nonzero[0] >= nonzero[1]) continue;
    lo = std::min(lo, nonzero[0] - half);
    hi = std::max(hi, nonzero[1] - half);
  }
  if (count == 0 || lo >= hi) return;
  const int begin = std::max(f.X + lo, rows.x), end = std::min(f.X + n - 1 + hi, rows.r);
  if (begin >= end) return;
  if (count == 1) pass[1] = pass[0];
  const float* k0 = f.padded[pass[0]] + dy * f.paddedStride[pass[0]];
  const float* k1 = f.padded[pass[1]] + dy * f.paddedStride[pass[1]];
  const std::ptrdiff_t offset = line * acc.lineStride();
  float* colour = f.colour + offset;
  float* weight = f.weight + offset;
  const int channels = f.group->colourCount;
  // A run longer than its kernel row wastes fewer lanes chunked by output
  // columns, each lane gathering the members that reach it.
  if (f.columns >= 0 && n > hi - lo) {
    const RunColumns run = runColumns(columnStore, f);
    for (int i = acc.chunkStart(begin, kWidth); i < end; i += kWidth) {
      // Kernel columns t whose members [i - X - t, i - X - t + kWidth) meet the run.
      const int j0 = i - f.X;
      const int tLo = std::max(lo, j0 - n + 1), tHi = std::min(hi, j0 + kWidth);
      if (count == 2)
        gatherRunChunks<kWidth, 2>(colour, acc.rowStride(), weight, channels, run, pass, k0 + f.X, k1 + f.X, tLo, tHi, j0, i);
      else
        gatherRunChunks<kWidth, 1>(colour, acc.rowStride(), weight, channels, run, pass, k0 + f.X, k1 + f.X, tLo, tHi, j0, i);
    }
    return;
  }
  for (int i = acc.chunkStart(begin, kWidth); i < end; i += kWidth) {
    // Entry j's values lie in columns [X + j + lo, X + j + hi).
    const int jFirst = std::max(0, i - f.X - hi + 1), jEnd = std::min(n, i + kWidth - f.X - lo);
    if (count == 2)
      addRunChunks<kWidth, 2>(colour, acc.rowStride(), weight, channels, run, jFirst, jEnd, k0, k1, pass, i);
    else
      addRunChunks<kWidth, 1>(colour, acc.rowStride(), weight, channels, run, jFirst, jEnd, k0, k1, pass, i);
  }
}

}  // namespace

struct ztScatterScratch::Room {
  std::vector<int> entries;          // reaching entries
  std::vector<Footprint> footprints;  // by group and entry; a run's members after the first have none
  std::vector<RunMember> members;     // by group and entry
  std::vector<float> values;         // each member's values, valuesPerGroup apart
  std::vector<float> columns;        // long runs' members column by column
  int valuesPerGroup = 0;
  ztClipSpans spans;  // the clipped footprints' kept spans, line by line

  // Room for entryCount entries in groupCount groups, never shrinking.
  void fit(std::size_t entryCount, int groupCount) {
    const std::size_t footprintCount = entryCount * groupCount;
    if (entries.size() < entryCount) entries.resize(entryCount);
    if (footprints.size() < footprintCount) footprints.resize(footprintCount);
    if (members.size() < footprintCount) members.resize(footprintCount);
    if (values.size() < footprintCount * valuesPerGroup) values.resize(footprintCount * valuesPerGroup);
  }
};

ztScatterScratch::ztScatterScratch(const ztScatterRows& rows, int entries, ztScratchPool* pool) : room(pool) {
  room->valuesPerGroup = 0;
  for (int g = 0; g < rows.groupCount; ++g)
    room->valuesPerGroup = std::max(room->valuesPerGroup, rows.groups[g].colourCount);
  room->fit(static_cast<std::size_t>(std::max(0, entries)), rows.groupCount);
}

ztScatterScratch::~ztScatterScratch() = default;

namespace {

// The kept spans of the clipped footprints on the lines [firstLine, endLine)
// they reach, all found before the first line is spread.
SORVEL_HOT void clipFootprints(const ztScatterRows& rows, int firstLine, int endLine, Footprint* footprints,
                               int count, ztClipSpans& spans) {
  spans.clear();
  for (int i = 0; i < count; ++i) {
    Footprint& f = footprints[i];
    if (!f.clip.clips()) continue;
    f.firstSpanLine = std::max(firstLine, f.Y - f.reach - rows.y);
    const int lines = std::min(endLine, f.Y + f.reach - rows.y + 1) - f.firstSpanLine;
    // Line l lies rows.y + l - Y rows above the footprint's centre.
    f.firstSpan = spans.add(f.clip, rows.y + f.firstSpanLine - f.Y, lines);
  }
  spans.find();
}

// Every entry of the source row is set up once; then each line takes the
// footprints in order, so that its accumulators stay in cache.
template <int kWidth>
SORVEL_HOT void scatter(const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc,
                        ztScatterScratch& scratch) {
  ztScatterScratch::Room& room = *scratch.room;
  room.fit(static_cast<std::size_t>(std::max(0, source.end - source.first)), rows.groupCount);
  const int n = reachingEntries(rows, source, room.entries.data());
  Footprint* footprints = room.footprints.data();
  // Groups share no accumulator row: each takes its entries in order apart.
  int count = 0, members = 0;
  for (int g = 0; g < rows.groupCount; ++g) {
    Footprint* head = nullptr;
    for (int k = 0; k < n; ++k) {
      const int i = room.entries[k];
      float* values = room.values.data() + static_cast<std::size_t>(members) * room.valuesPerGroup;
      if (head && joinsRun(rows, source, i, *head, room.members[members], values)) {
        ++head->members;
        ++members;
        continue;
      }
      Footprint& f = footprints[count];
      if (!setUpFootprint(rows, source, acc, i, rows.groups[g], values, f)) continue;
      startRun(f, members++, room.members.data());
      head = &f;
      ++count;
    }
  }
  const RunValues run{room.members.data(), room.values.data(), room.valuesPerGroup};
  layOutColumns(footprints, count, run, room.columns);
  // A line gathers only the source rows within pad of it, wherever a
  // chromatic shift carries their footprints.
  const int firstLine = std::max(0, source.yy - rows.pad - rows.y);
  const int endLine = std::min(rows.lines, source.yy + rows.pad - rows.y + 1);
  if (source.clip[0]) clipFootprints(rows, firstLine, endLine, footprints, count, room.spans);
  for (int line = firstLine; line < endLine; ++line)
    for (int i = 0; i < count; ++i) {
      Footprint& f = footprints[i];
      if (f.members > 0)
        spreadRunLine<kWidth>(rows, f, run.from(f.firstMember), room.columns.data(), acc, line);
      else
        spreadLine<kWidth>(rows, f, room.spans.spans(), acc, line);
    }
}

// Plain multiplies and adds in every copy (no fused multiply-add), so each
// copy produces the same bits. The wider copies are x86's; elsewhere the
// baseline is all there is, vectorized as that processor's compiler does.
#if defined(__x86_64__) || defined(__i386__)
#define SORVEL_X86_SCATTER_COPIES 1
__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512"))) void scatterAvx512(
    const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc, ztScatterScratch& scratch) {
  scatter<16>(rows, source, acc, scratch);
}

__attribute__((target("avx2"))) void scatterAvx2(const ztScatterRows& rows, const ztScatterSource& source,
                                                 ztSliceAccumulators& acc, ztScatterScratch& scratch) {
  scatter<8>(rows, source, acc, scratch);
}
#endif

void scatterBaseline(const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc,
                     ztScatterScratch& scratch) {
  scatter<4>(rows, source, acc, scratch);
}

using ScatterFunction = void (*)(const ztScatterRows&, const ztScatterSource&, ztSliceAccumulators&, ztScatterScratch&);

ScatterFunction scatterFor(ztScatterIsa isa) {
  switch (isa) {
#ifdef SORVEL_X86_SCATTER_COPIES
    case ztScatterIsa::Avx512: return scatterAvx512;
    case ztScatterIsa::Avx2: return scatterAvx2;
#endif
    case ztScatterIsa::Widest: {
      static const ScatterFunction widest = scatterFor(runnableScatterIsas().back());
      return widest;
    }
    default: return scatterBaseline;
  }
}

}  // namespace

std::vector<ztScatterIsa> runnableScatterIsas() {
  std::vector<ztScatterIsa> isas{ztScatterIsa::Baseline};
#ifdef SORVEL_X86_SCATTER_COPIES
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) isas.push_back(ztScatterIsa::Avx2);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq"))
    isas.push_back(ztScatterIsa::Avx512);
#endif
  return isas;
}

void scatterSourceRow(const ztScatterRows& rows, const ztScatterSource& source, ztSliceAccumulators& acc,
                      ztScatterScratch& scratch) {
  scatterFor(rows.isa)(rows, source, acc, scratch);
}
