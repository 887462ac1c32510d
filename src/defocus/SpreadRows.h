#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "host/ChannelSet.h"
#include "host/Row.h"

// The spread table's rows of one opening over one span. A row is computed by
// the first block of output lines that gathers it and kept for the other
// blocks counted as gathering it; after the last of them it is dropped, so
// only the rows of the blocks in flight are held, not the whole frame's.
class ztSpreadRows {
 public:
  // Fills row ry of the table over the span into `out`.
  using Compute = std::function<void(int ry, DD::Image::Row& out)>;

  // Rows firstRow ... firstRow + gathers.size() - 1 over [x, r) of `planes`;
  // gathers[i] blocks will gather row firstRow + i. Drops every row held;
  // rows outside them are computed for each read alone.
  void prepare(int firstRow, const std::vector<int>& gathers, int x, int r, const DD::Image::ChannelSet& planes);

  // Drops every row held; from then on each read computes its row alone.
  void clear();

  // Lends row ry into `out`, a row over the span; what it returns keeps the
  // values alive while `out` is read. A counted gather keeps a row it
  // computes for the gathers to come; any other read of a row not held
  // computes it for itself alone.
  std::shared_ptr<const float[]> lend(int ry, bool counted, const Compute& compute, DD::Image::Row& out);
  // One counted gather of row ry is over; after the last one the row is
  // dropped (and a row gathered again after that at once after its use).
  void release(int ry);

  int heldRows() const;

 private:
  struct Line {
    std::mutex mutex;
    std::shared_ptr<const float[]> values;  // planes one after the other over the span
    std::atomic<int> gathers{0};
  };

  // Buffers of dropped rows, handed to the rows computed next, so that the
  // rows held keep to the same memory.
  struct Buffers {
    std::mutex mutex;
    std::vector<std::unique_ptr<float[]>> spare;
  };

  std::shared_ptr<const float[]> computeValues(int ry, const Compute& compute) const;
  // Whether ry is one of the rows prepared (none once the table is closed).
  bool holdsRow(int ry) const { return ry >= firstRow_ && ry < firstRow_ + rowCount_; }

  int firstRow_ = 0, rowCount_ = 0, x_ = 0, r_ = 0;
  std::vector<DD::Image::Channel> planes_;
  std::unique_ptr<Line[]> lines_;
  std::shared_ptr<Buffers> buffers_ = std::make_shared<Buffers>();
};
