#pragma once

#include <cstdint>

namespace DD::Image {

// A running 64-bit hash (FNV-1a) of what decides an operator's result.
class Hash {
 public:
  void append(int v) {
    for (int i = 0; i < 4; ++i) {
      value_ ^= static_cast<std::uint8_t>(static_cast<unsigned>(v) >> (8 * i));
      value_ *= 1099511628211ull;
    }
  }
  std::uint64_t value() const { return value_; }
  bool operator==(const Hash& o) const { return value_ == o.value_; }

 private:
  std::uint64_t value_ = 14695981039346656037ull;
};

}  // namespace DD::Image
