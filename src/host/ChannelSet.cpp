/*
 * Implements the set operations that must treat the all-channels flag apart from the listed bits.
 * Bit 0 stays clear on every path, which lets next() return Chan_Black as the end marker of
 * iteration.
 */
#include "host/ChannelSet.h"

namespace DD::Image {

bool ChannelSet::contains(const ChannelSet& other) const {
  if (all_) return true;
  // Even a set listing all of 1 to 1023 does not contain the flagged set.
  if (other.all_) return false;
  return (other.bits_ & ~bits_).none();
}

ChannelSet& ChannelSet::operator-=(Channel z) {
  if (z <= Chan_Black || z >= kChannelCount) return *this;
  if (all_) {
    // Removing from "all" leaves every channel number but z listed.
    all_ = false;
    bits_.set();
    bits_.reset(Chan_Black);
  }
  bits_.reset(z);
  return *this;
}

ChannelSet& ChannelSet::operator-=(const ChannelSet& other) {
  if (other.all_) {
    clear();
    return *this;
  }
  for (Channel z : other) *this -= z;
  return *this;
}

ChannelSet& ChannelSet::operator&=(const ChannelSet& other) {
  if (other.all_) return *this;
  if (all_) {
    *this = other;
    return *this;
  }
  bits_ &= other.bits_;
  return *this;
}

Channel ChannelSet::next(Channel z) const {
  // Starting from Chan_Black, the flagged set yields 1 to 1023 and then Chan_Black.
  const int from = static_cast<int>(z) + 1;
  if (all_) return from < kChannelCount ? static_cast<Channel>(from) : Chan_Black;
  // libstdc++'s word-at-a-time scan: iteration is on the render's hot path.
  const std::size_t i = bits_._Find_next(static_cast<std::size_t>(z));
  return i < kChannelCount ? static_cast<Channel>(i) : Chan_Black;
}

}  // namespace DD::Image
