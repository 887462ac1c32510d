#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace sorvel {

// The first exception of a group of workers, rethrown to the caller once they
// are joined, as it would be on one thread.
class FirstException {
 public:
  // Runs f, keeping what it throws when nothing was kept before.
  template <class F>
  void keep(F&& f) noexcept {
    try {
      f();
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!first_) first_ = std::current_exception();
      thrown_.store(true, std::memory_order_relaxed);
    }
  }
  bool thrown() const { return thrown_.load(std::memory_order_relaxed); }
  void rethrow() const {
    if (first_) std::rethrow_exception(first_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr first_;
  std::atomic<bool> thrown_{false};
};

}  // namespace sorvel
