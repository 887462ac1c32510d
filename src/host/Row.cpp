/*
 * Keeps one scan line's channels as a short list of planes, searched in order and added on first
 * write or borrow. Stored base pointers are shifted back by the left edge, so callers index by
 * absolute column. Reads of a missing channel share one lazily made zero buffer, while writes go
 * through writable(), which gives the row its own storage.
 */
#include "host/Row.h"

#include <algorithm>
#include <cstring>

#include "host/Iop.h"

namespace DD::Image {

namespace {
// The trailing () zeroes the array; an empty span still gets one element.
std::unique_ptr<float[]> zeroedFloats(int n) { return std::unique_ptr<float[]>(new float[std::max(n, 1)]()); }
}  // namespace

Row::Row(int x, int r) : x_(x), r_(std::max(x, r)) {}

Row::~Row() { delete[] zeros_.load(std::memory_order_relaxed); }

const Row::Plane* Row::find(Channel z) const {
  for (const Plane& p : planes_)
    if (p.z == z) return &p;
  return nullptr;
}

Row::Plane* Row::find(Channel z) {
  for (Plane& p : planes_)
    if (p.z == z) return &p;
  return nullptr;
}

Row::Plane& Row::plane(Channel z) {
  if (Plane* p = find(z)) return *p;
  // Growing the list moves the planes, so Plane references don't outlive this call, but sample
  // buffers stay where they are.
  planes_.push_back(Plane{z, nullptr, nullptr});
  return planes_.back();
}

const float* Row::operator[](Channel z) const {
  if (const Plane* p = find(z)) return p->base;
  float* zeros = zeros_.load(std::memory_order_acquire);
  if (!zeros) {
    std::unique_ptr<float[]> made = zeroedFloats(r_ - x_);
    // The first reader's buffer stays; a later one's is dropped.
    if (zeros_.compare_exchange_strong(zeros, made.get(), std::memory_order_acq_rel)) zeros = made.release();
  }
  // The unshifted pointer is what is stored, since the destructor must delete that one. With x_ =
  // 10, index 10 reaches element 0.
  return zeros - x_;
}

float* Row::writable(Channel z) {
  Plane& p = plane(z);
  if (!p.own) {
    auto own = zeroedFloats(r_ - x_);
    if (p.base) std::memcpy(own.get(), p.base + x_, sizeof(float) * (r_ - x_));
    p.own = std::move(own);
    p.base = p.own.get() - x_;
  }
  return p.own.get() - x_;
}

void Row::borrow(Channel z, const float* base) {
  Plane& p = plane(z);
  // writable() trusts own when it is set, so a stale buffer left here would hide the borrowed
  // values.
  p.own.reset();
  p.base = base;
}

void Row::erase(Channel z) {
  if (z == Chan_Black) return;
  float* dst = writable(z);
  std::fill(dst + x_, dst + r_, 0.0f);
}

void Row::erase(const ChannelSet& channels) {
  for (Channel z : channels) erase(z);
}

void Row::copy(const Row& source, const ChannelSet& channels, int x, int r) {
  x = std::max(x, x_);
  r = std::min(r, r_);
  if (x >= r) return;
  for (Channel z : channels) {
    const float* src = source[z];
    float* dst = writable(z);
    std::memcpy(dst + x, src + x, sizeof(float) * (r - x));
  }
}

void Row::get(Iop& iop, int y, int x, int r, const ChannelSet& channels) {
  iop.fetch(y, std::max(x, x_), std::min(r, r_), channels, *this);
}

}  // namespace DD::Image
