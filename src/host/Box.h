#pragma once

#include <algorithm>

namespace DD::Image {

// A pixel rectangle, half-open: columns [x, r), rows [y, t).
class Box {
 public:
  Box() = default;
  Box(int x, int y, int r, int t) : x_(x), y_(y), r_(r), t_(t) {}

  int x() const { return x_; }
  int y() const { return y_; }
  int r() const { return r_; }
  int t() const { return t_; }
  int w() const { return r_ - x_; }
  int h() const { return t_ - y_; }
  bool empty() const { return r_ <= x_ || t_ <= y_; }

  void set(int x, int y, int r, int t) { *this = Box(x, y, r, t); }
  void x(int v) { x_ = v; }
  void y(int v) { y_ = v; }
  void r(int v) { r_ = v; }
  void t(int v) { t_ = v; }

  // Union; an empty box adds nothing.
  void merge(const Box& o) {
    if (o.empty()) return;
    if (empty()) {
      *this = o;
      return;
    }
    x_ = std::min(x_, o.x_);
    y_ = std::min(y_, o.y_);
    r_ = std::max(r_, o.r_);
    t_ = std::max(t_, o.t_);
  }
  void intersect(const Box& o) {
    x_ = std::max(x_, o.x_);
    y_ = std::max(y_, o.y_);
    r_ = std::min(r_, o.r_);
    t_ = std::min(t_, o.t_);
  }
  // Adds dx, dy, dr, dt to the edges: negative dx/dy and positive dr/dt grow the box.
  void move(int dx, int dy, int dr, int dt) {
    x_ += dx;
    y_ += dy;
    r_ += dr;
    t_ += dt;
  }
  // Nearest row/column inside the box; the box must not be empty.
  int clampx(int v) const { return std::clamp(v, x_, r_ - 1); }
  int clampy(int v) const { return std::clamp(v, y_, t_ - 1); }

  bool operator==(const Box& o) const { return x_ == o.x_ && y_ == o.y_ && r_ == o.r_ && t_ == o.t_; }

 private:
  int x_ = 0, y_ = 0, r_ = 0, t_ = 0;
};

// The image's frame: its full size, independent of where it has data.
class Format : public Box {
 public:
  Format() = default;
  Format(int w, int h) : Box(0, 0, w, h) {}
  Format(int x, int y, int r, int t) : Box(x, y, r, t) {}
  int width() const { return w(); }
  int height() const { return h(); }
};

}  // namespace DD::Image
