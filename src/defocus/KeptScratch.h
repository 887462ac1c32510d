#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

// Working room the threads of a render keep from one block of lines to the
// next: fresh room for every block costs page faults and the kernel's
// clearing of each page. The node owns the pool and empties it when it
// closes, so a long-running host keeps no worker's largest buffers between
// renders.
class ztScratchPool {
 public:
  // Room of type T given back earlier, or none.
  template <class T>
  std::shared_ptr<T> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<void>>& idle = idle_[typeid(T)];
    if (idle.empty()) return nullptr;
    std::shared_ptr<T> room = std::static_pointer_cast<T>(std::move(idle.back()));
    idle.pop_back();
    return room;
  }
  template <class T>
  void give(std::shared_ptr<T> room) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_[typeid(T)].push_back(std::move(room));
  }
  // Frees the room given back; room in use is kept by its user.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.clear();
  }
  std::size_t idleCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const auto& [type, idle] : idle_) count += idle.size();
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::vector<std::shared_ptr<void>>> idle_;
};

// Room taken from a pool for one block (new room when the pool has none) and
// given back after it; without a pool, room of its own. A block computed
// inside another (an input that is itself being defocused) takes room of its
// own.
template <class T>
class ztKeptScratch {
 public:
  explicit ztKeptScratch(ztScratchPool* pool) : pool_(pool), value_(pool ? pool->take<T>() : nullptr) {
    if (!value_) value_ = std::make_shared<T>();
  }
  ~ztKeptScratch() {
    if (pool_) pool_->give(std::move(value_));
  }
  ztKeptScratch(const ztKeptScratch&) = delete;
  ztKeptScratch& operator=(const ztKeptScratch&) = delete;

  T& operator*() const { return *value_; }
  T* operator->() const { return value_.get(); }

 private:
  ztScratchPool* pool_;
  std::shared_ptr<T> value_;
};
