/*
 * Serves rows and single pixels of an image operator, computing them through engine() or reading
 * them from a row cache. Validation fills info_, requests add up into one area and channel set,
 * and an Interest uses both to size the cache. After that fetch() and at() look in the cache first
 * and fall back on computeRow(), which runs engine() inside the bounding box and repeats edge
 * pixels outside it. The cache is published through an atomic pointer, while cacheMutex_ guards
 * its creation and removal.
 */
#include "host/Iop.h"

#include <algorithm>
#include <cstring>

#include "host/RowCache.h"

namespace DD::Image {

Iop::Iop(Node* node) : Op(node) { inputs(1); }

Iop::~Iop() = default;

void Iop::_validate(bool for_real) {
  Op::_validate(for_real);
  copy_info();
}

void Iop::copy_info() { copy_info(0); }

void Iop::copy_info(int i) {
  Iop* in = input(i);
  // With no image on the input, info_ keeps what it held before.
  if (!in) return;
  // The information is all a quick pass gives; callers validate their inputs
  // for real as they need.
  in->validate(false);
  info_ = in->info();
}

void Iop::request(int x, int y, int r, int t, const ChannelSet& channels, int count) {
  requestedBox_.merge(Box(x, y, r, t));
  requestedChannels_ += channels;
  requestCount_ += count;
  // The accumulated union is passed on, not just this call's area, so _request sees what was asked
  // for since the last invalidate().
  _request(requestedBox_.x(), requestedBox_.y(), requestedBox_.r(), requestedBox_.t(), requestedChannels_,
           requestCount_);
}

// Goes through node_input() rather than input(), so the default black image on an empty input is
// not asked.
void Iop::_request(int x, int y, int r, int t, const ChannelSet& channels, int count) {
  for (int i = 0; i < inputs(); ++i)
    if (auto* in = dynamic_cast<Iop*>(node_input(i))) in->request(x, y, r, t, channels, count);
}

void Iop::invalidate() {
  Op::invalidate();
  dropCache();
  requestedBox_ = Box();
  requestedChannels_.clear();
  requestCount_ = 0;
}

void Iop::close() {
  Op::close();
  dropCache();
}

void Iop::dropCache() {
  std::lock_guard<std::mutex> lock(cacheMutex_);
  // The pointer is cleared before the cache is freed, so a later load cannot find a dead cache.
  cache_.store(nullptr, std::memory_order_release);
  cacheOwner_.reset();
}

void Iop::keepRowsCached(const ChannelSet& channels) {
  if (cache_.load(std::memory_order_acquire)) return;
  open();
  std::lock_guard<std::mutex> lock(cacheMutex_);
  // Another thread may have built the cache between the first test and the lock.
  if (cache_.load(std::memory_order_relaxed)) return;
  const Box& box = info_.box();
  if (box.empty()) return;
  const Box area = requestedBox_.empty() ? box : requestedBox_;
  ChannelSet cached = requestedChannels_;
  cached += channels;
  cached &= info_.channels();
  if (cached.all()) cached = info_.channels();
  if (cached.empty() || cached.all()) return;
  // Rows outside the box repeat its edge rows, so only box rows are kept.
  const int firstRow = box.clampy(area.y());
  // The end is exclusive, so the last row is clamped and one added: with box rows 0 to 9, an area
  // ending at 20 gives 9 + 1 = 10.
  const int endRow = box.clampy(area.t() - 1) + 1;
  cacheOwner_ = std::make_unique<RowCache>(firstRow, endRow, area.x(), area.r(), cached);
  cache_.store(cacheOwner_.get(), std::memory_order_release);
}

void Iop::computeRow(int y, int x, int r, const ChannelSet& channels, Row& out) {
  const Box& box = info_.box();
  if (box.empty()) {
    for (Channel z : channels) std::fill_n(out.writable(z) + x, r - x, 0.0f);
    return;
  }
  // The engine sees only box pixels; at least one column so edges can repeat.
  const int cy = box.clampy(y);
  const int bx = std::clamp(x, box.x(), box.r() - 1);
  // With box columns 0 to 10, a span of -3 to 5 gives bx 0 and br 5, and columns -3 to -1 repeat
  // pixel 0. A span of 12 to 15 gives bx 9 and br 10: nothing is copied and pixel 9 fills it.
  const int br = std::clamp(r, bx + 1, box.r());
  Row inBox(bx, br);
  engineCalls_.fetch_add(1, std::memory_order_relaxed);
  engine(cy, bx, br, channels, inBox);
  for (Channel z : channels) {
    const float* src = inBox[z];
    float* dst = out.writable(z);
    const int copyX = std::max(x, bx), copyR = std::min(r, br);
    if (copyX < copyR) std::memcpy(dst + copyX, src + copyX, sizeof(float) * (copyR - copyX));
    for (int i = x; i < std::min(bx, r); ++i) dst[i] = src[bx];
    for (int i = std::max(br, x); i < r; ++i) dst[i] = src[br - 1];
  }
}

void Iop::fetch(int y, int x, int r, const ChannelSet& channels, Row& out) {
  if (x >= r) return;
  open();
  ChannelSet own = channels;
  own &= info_.channels();
  for (Channel z : channels)
    if (!own.contains(z)) std::fill_n(out.writable(z) + x, r - x, 0.0f);
  // Channels the operator lacks are already zeroed, so engine() is not run for them.
  if (own.empty()) return;

  RowCache* cache = cache_.load(std::memory_order_acquire);
  const Box& box = info_.box();
  const int cy = box.empty() ? y : box.clampy(y);
  if (cache && !box.empty() && cache->covers(cy, x, r) && cache->channels().contains(own)) {
    // A fetch of the row's whole span borrows the cached values; a partial one copies.
    const bool wholeSpan = x == out.getLeft() && r == out.getRight();
    for (Channel z : own) {
      const float* base = cache->plane(*this, cy, z);
      if (wholeSpan)
        out.borrow(z, base);
      else
        std::memcpy(out.writable(z) + x, base + x, sizeof(float) * (r - x));
    }
    return;
  }
  computeRow(y, x, r, own, out);
}

float Iop::at(int x, int y, Channel z) {
  open();
  const Box& box = info_.box();
  if (box.empty() || !info_.channels().contains(z)) return 0.0f;
  const int cx = box.clampx(x), cy = box.clampy(y);
  // Kernel images are read a pixel at a time: a cached row is read in place.
  RowCache* cache = cache_.load(std::memory_order_acquire);
  if (cache && cache->covers(cy, cx, cx + 1) && cache->channels().contains(z)) return cache->plane(*this, cy, z)[cx];
  Row row(cx, cx + 1);
  computeRow(cy, cx, cx + 1, ChannelSet(z), row);
  return row[z][cx];
}

Interest::Interest(Iop& iop, const ChannelSet& channels, bool, void*, double) : iop_(iop) {
  iop_.keepRowsCached(channels);
}

Interest::~Interest() = default;

void BlackIop::engine(int, int x, int r, const ChannelSet& channels, Row& out) {
  for (Channel z : channels) std::fill_n(out.writable(z) + x, r - x, 0.0f);
}

// Validation does nothing for this class, so it leaves these values in place.
void BlackIop::setInfo(const Format& format, const Box& box, const ChannelSet& channels) {
  info_.format(format);
  info_.setBox(box);
  info_.channels(channels);
}

}  // namespace DD::Image
