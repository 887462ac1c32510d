#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "host/Box.h"
#include "host/ChannelSet.h"
#include "host/Op.h"
#include "host/Row.h"

namespace DD::Image {

class RowCache;

// What an image operator produces: its frame, where it has data, and which
// channels it has.
class IopInfo : public Box {
 public:
  const Format& format() const { return format_; }
  void format(const Format& f) { format_ = f; }
  // The format at full resolution: format() itself unless the image is a
  // proxy of a bigger one.
  const Format& full_size_format() const { return hasFullSize_ ? fullSizeFormat_ : format_; }
  void full_size_format(const Format& f) {
    fullSizeFormat_ = f;
    hasFullSize_ = true;
  }
  const Box& box() const { return *this; }
  void setBox(const Box& b) { static_cast<Box&>(*this) = b; }
  const ChannelSet& channels() const { return channels_; }
  void channels(const ChannelSet& c) { channels_ = c; }
  // Adds dx, dy, dr, dt to the bounding box edges x, y, r, t.
  void clipmove(int dx, int dy, int dr, int dt) { move(dx, dy, dr, dt); }

 private:
  Format format_;
  Format fullSizeFormat_;
  bool hasFullSize_ = false;
  ChannelSet channels_;
};

// An operator that produces an image one row at a time.
class Iop : public Op {
 public:
  explicit Iop(Node* node);
  ~Iop() override;

  const IopInfo& info() const { return info_; }
  const Format& format() const { return info_.format(); }
  const ChannelSet& channels() const { return info_.channels(); }
  int x() const { return info_.x(); }
  int y() const { return info_.y(); }
  int r() const { return info_.r(); }
  int t() const { return info_.t(); }

  // Asks this operator for an area and channels; calls accumulate, so the
  // operator ends up asked for the union of what every consumer wants.
  void request(int x, int y, int r, int t, const ChannelSet& channels, int count);
  void request(const Box& box, const ChannelSet& channels, int count) {
    request(box.x(), box.y(), box.r(), box.t(), channels, count);
  }
  const Box& requestedBox() const { return requestedBox_; }
  const ChannelSet& requestedChannels() const { return requestedChannels_; }

  // One pixel of channel z, clamped to the bounding box as rows are.
  float at(int x, int y, Channel z);

  // Produces row y over [x, r) for `channels` into `out`. The host calls it
  // only for rows and columns inside the bounding box and only for channels
  // the operator has.
  virtual void engine(int y, int x, int r, const ChannelSet& channels, Row& out) = 0;

  // Row y (inside the box) of channel z, indexed by absolute column over the
  // box's columns, when the operator holds its image in memory; null when its
  // rows are computed. Lent rows are read in place and need no cache.
  virtual const float* lentRow(int y, Channel z) const;

  // Host side of Row::get: edge repetition, missing channels, cache.
  void fetch(int y, int x, int r, const ChannelSet& channels, Row& out);
  // Row y over [x, r) as the image appears everywhere, computed now through
  // engine(), bypassing the cache. `channels` must all be the operator's own.
  void computeRow(int y, int x, int r, const ChannelSet& channels, Row& out);

  // Both free the row cache, and with it the rows borrowed from it (Row::get
  // and at() read cached rows in place). That is safe because the host calls
  // them only between frames, when no thread is fetching rows: the render
  // driver closes the tree after joining its row threads, and knobs and
  // inputs change before the tree is validated for the next frame.
  void close() override;
  void invalidate() override;

  // Rows computed by engine() so far (for tests and statistics).
  long engineCalls() const { return engineCalls_.load(std::memory_order_relaxed); }

 protected:
  void _validate(bool for_real) override;
  // By default an image operator asks its image inputs for the same area.
  virtual void _request(int x, int y, int r, int t, const ChannelSet& channels, int count);
  // Copies input 0's information; validates input 0 first.
  void copy_info();
  void copy_info(int input);

  IopInfo info_;

 private:
  friend class Interest;
  void keepRowsCached(const ChannelSet& channels);
  void dropCache();
  bool lendsRows(int y, const ChannelSet& channels) const;
  void fetchLent(int y, int x, int r, const ChannelSet& channels, Row& out);

  Box requestedBox_;
  ChannelSet requestedChannels_;
  int requestCount_ = 0;
  std::atomic<RowCache*> cache_{nullptr};
  std::unique_ptr<RowCache> cacheOwner_;
  std::mutex cacheMutex_;
  std::atomic<long> engineCalls_{0};
};

// While an Interest lives, the rows of its operator's requested area are
// computed at most once and served from the host's cache. The cache stays
// until the operator is closed or invalidated.
class Interest {
 public:
  Interest(Iop& iop, const ChannelSet& channels, bool multithreaded, void* ratchet, double fraction);
  ~Interest();
  Interest(const Interest&) = delete;
  Interest& operator=(const Interest&) = delete;

 private:
  Iop& iop_;
};

// The image on an empty image input: black, by default with no channels and
// the size of nothing.
class BlackIop : public Iop {
 public:
  BlackIop() : Iop(nullptr) {}
  const char* Class() const override { return "Black"; }
  void engine(int, int x, int r, const ChannelSet& channels, Row& out) override;
  void setInfo(const Format& format, const Box& box, const ChannelSet& channels);

 protected:
  // Its information is what setInfo gave it; it has no input to copy from
  // (its own default input is itself).
  void _validate(bool) override {}
};

}  // namespace DD::Image
