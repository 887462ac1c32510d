#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "defocus/KeptScratch.h"

// The accumulation rows of a run of consecutive output lines: per slice and
// line, a colour row for each spread channel and a weight row for each kernel
// group, indexed by absolute column. A slice's rows are zeroed when it first
// receives a contribution; slices that receive none read as the shared zero
// row.
//
// Rows extend kSlack columns past both ends of the line and column
// x - kSlack starts a cache line, so a scatter may work in whole aligned
// chunks of up to kLanes columns. Their room is taken from `pool` (when
// given) and given back to it.
class ztSliceAccumulators {
 public:
  static constexpr int kLanes = 16;
  static constexpr int kSlack = kLanes;

  ztSliceAccumulators(int slices, int lines, int colourRows, int weightRows, int x, int r,
                      ztScratchPool* pool = nullptr)
      : origin_(x - kSlack), stride_(strideFor(x, r)), lines_(lines), rowsPerLine_(colourRows + weightRows),
        colourRows_(colourRows), touched_(slices, false), storage_(pool),
        data_(storage_->fit(floatsFor(slices, lines, colourRows, weightRows, x, r))) {
    std::memset(zeroRow(), 0, sizeof(float) * stride_);
  }

  // The floats the rows of such accumulators take, a zero row included.
  static std::size_t floatsFor(int slices, int lines, int colourRows, int weightRows, int x, int r) {
    return static_cast<std::size_t>(slices * lines * (colourRows + weightRows) + 1) * strideFor(x, r);
  }

  int slices() const { return static_cast<int>(touched_.size()); }
  int lines() const { return lines_; }
  // First column of the aligned chunk of `lanes` columns (a divisor of
  // kLanes) holding column c.
  int chunkStart(int c, int lanes) const { return origin_ + (c - origin_) / lanes * lanes; }
  // From one row of a line to the next.
  std::ptrdiff_t rowStride() const { return stride_; }
  // From a row of one line to the same row of the next.
  std::ptrdiff_t lineStride() const { return static_cast<std::ptrdiff_t>(rowsPerLine_) * stride_; }

  // Readies slice s for contributions.
  void touch(int s) {
    if (touched_[s]) return;
    touched_[s] = true;
    std::memset(row(s, 0, 0), 0, sizeof(float) * lineStride() * lines_);
  }

  bool touched(int s) const { return touched_[s]; }

  // Rows of a touched slice.
  float* colour(int s, int line, int c) { return row(s, line, c) - origin_; }
  float* weight(int s, int line, int g) { return row(s, line, colourRows_ + g) - origin_; }

  // Rows of any slice, zeros when untouched.
  const float* colourOrZero(int s, int line, int c) const {
    return (touched_[s] ? row(s, line, c) : zeroRow()) - origin_;
  }
  const float* weightOrZero(int s, int line, int g) const {
    return (touched_[s] ? row(s, line, colourRows_ + g) : zeroRow()) - origin_;
  }

 private:
  static int strideFor(int x, int r) { return (r - x + 2 * kSlack + kLanes - 1) / kLanes * kLanes; }

  static constexpr std::align_val_t kAlignment{64};
  struct AlignedDelete {
    void operator()(float* p) const { ::operator delete[](p, kAlignment); }
  };
  // Room for the rows, kept for the next block; what it held before is garbage.
  struct Storage {
    std::unique_ptr<float[], AlignedDelete> data;
    std::size_t capacity = 0;
    float* fit(std::size_t floats) {
      if (floats > capacity) {
        data.reset();
        data.reset(new (kAlignment) float[floats]);
        capacity = floats;
      }
      return data.get();
    }
  };

  float* row(int s, int line, int i) const {
    return data_ + static_cast<std::size_t>((s * lines_ + line) * rowsPerLine_ + i) * stride_;
  }
  float* zeroRow() const { return row(slices(), 0, 0); }

  int origin_;  // column at the start of each row
  int stride_;
  int lines_;
  int rowsPerLine_;
  int colourRows_;
  std::vector<bool> touched_;
  ztKeptScratch<Storage> storage_;
  float* data_;
};
