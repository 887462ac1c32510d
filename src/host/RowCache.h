#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "host/Box.h"
#include "host/ChannelSet.h"

namespace DD::Image {

class Iop;

// The rows of one operator's requested area, each computed at most once by
// whichever thread asks first, then shared read-only by every thread. A row is
// claimed with an atomic flag, so threads wait only for the row they need.
class RowCache {
 public:
  // `rows` are bounding-box rows (rows outside the box are the clamped ones);
  // each cached row covers the columns [x, r).
  RowCache(int firstRow, int endRow, int x, int r, const ChannelSet& channels);

  bool covers(int y, int x, int r) const { return y >= firstRow_ && y < endRow_ && x >= x_ && r <= r_; }
  const ChannelSet& channels() const { return channels_; }

  // Base pointers (indexed by absolute column) of row y's planes, computing
  // the row through `iop` when no thread has yet.
  const float* plane(Iop& iop, int y, Channel z);

 private:
  enum State { kEmpty, kComputing, kReady };
  struct Line {
    std::atomic<int> state{kEmpty};
    std::unique_ptr<float[]> values;
  };

  const Line& ready(Iop& iop, int y);
  // Computes a claimed row; when that throws, the row is empty again.
  void computeOrRelease(Iop& iop, int y, Line& line);
  void compute(Iop& iop, int y, Line& line);

  int firstRow_, endRow_, x_, r_;
  ChannelSet channels_;
  std::vector<int> slot_;  // channel number -> plane index in a line, -1 absent
  int planes_ = 0;
  std::unique_ptr<Line[]> lines_;
};

}  // namespace DD::Image
