#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "host/ChannelSet.h"

namespace DD::Image {

class Iop;

// One scan line over the columns [x, r), one float buffer per channel, each
// indexed by absolute column: row[z][x] is the leftmost value.
//
// A channel's buffer is either owned by the row or borrowed read-only from the
// host's row cache (Row::get serves cached rows without copying); writable()
// turns a borrowed buffer into an owned copy first. A channel the row does not
// hold reads as 0.
class Row {
 public:
  Row(int x, int r);
  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;
  ~Row();

  int getLeft() const { return x_; }
  int getRight() const { return r_; }

  // Fills [x, r) of `channels` with row y of `iop`, as the image appears
  // outside its bounding box too (edge pixels repeated).
  void get(Iop& iop, int y, int x, int r, const ChannelSet& channels);

  // Read access by channel, indexed by absolute column.
  const float* operator[](Channel z) const;

  // A buffer of the channel that may be written over [x, r). New buffers hold
  // zeros; a borrowed buffer is copied first.
  float* writable(Channel z);

  // Zeroes the channels over the row's whole span.
  void erase(Channel z);
  void erase(const ChannelSet& channels);

  // Copies [x, r) of `channels` from `source`.
  void copy(const Row& source, const ChannelSet& channels, int x, int r);

  // Makes channel z read from `base` (indexed by absolute column, valid over
  // [x, r)) without copying. Used by the host's cache: the values live until
  // their operator is closed or invalidated, which never happens while a
  // frame's rows are being fetched.
  void borrow(Channel z, const float* base);

  bool has(Channel z) const { return find(z) != nullptr; }

 private:
  struct Plane {
    Channel z;
    const float* base;             // indexed by absolute column
    std::unique_ptr<float[]> own;  // set when the row owns the values
  };

  const Plane* find(Channel z) const;
  Plane* find(Channel z);
  Plane& plane(Channel z);

  int x_, r_;
  std::vector<Plane> planes_;
  // What a channel the row does not hold reads, made by the first reader:
  // rows are read by many threads at once.
  mutable std::atomic<float*> zeros_{nullptr};
};

}  // namespace DD::Image
