#pragma once

#include <memory>

// Working room a thread keeps from one block of lines to the next: fresh
// room for every block costs page faults and the kernel's clearing of each
// page. A block computed inside another on the same thread (an input that is
// itself being defocused) gets room of its own; the thread keeps one.
template <class T>
class ztThreadKept {
 public:
  ztThreadKept() : value_(std::move(slot())) {
    if (!value_) value_ = std::make_unique<T>();
  }
  ~ztThreadKept() {
    if (!slot()) slot() = std::move(value_);
  }
  ztThreadKept(const ztThreadKept&) = delete;
  ztThreadKept& operator=(const ztThreadKept&) = delete;

  T& operator*() const { return *value_; }
  T* operator->() const { return value_.get(); }

 private:
  static std::unique_ptr<T>& slot() {
    thread_local std::unique_ptr<T> kept;
    return kept;
  }

  std::unique_ptr<T> value_;
};
