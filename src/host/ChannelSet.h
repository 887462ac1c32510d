#pragma once

#include <bitset>
#include <cstddef>
#include <initializer_list>

#include "host/Channel.h"

namespace DD::Image {

enum ChannelSetInit { Mask_None = 0, Mask_All = 1 };

// A set of channel numbers. The all-channels set (Mask_All) is a flag of its
// own: it contains every channel, and stays distinguishable from a set that
// merely lists every channel some image has.
class ChannelSet {
 public:
  ChannelSet() = default;
  ChannelSet(ChannelSetInit init) : all_(init == Mask_All) {}  // NOLINT: mirrors the host
  ChannelSet(Channel z) { *this += z; }                       // NOLINT
  ChannelSet(std::initializer_list<Channel> zs) {
    for (Channel z : zs) *this += z;
  }

  bool all() const { return all_; }
  bool empty() const { return !all_ && bits_.none(); }
  std::size_t size() const { return all_ ? kChannelCount - 1 : bits_.count(); }

  bool contains(Channel z) const {
    if (z <= Chan_Black || z >= kChannelCount) return false;
    return all_ || bits_.test(z);
  }
  // True when every channel of `other` is in this set.
  bool contains(const ChannelSet& other) const;

  ChannelSet& operator+=(Channel z) {
    if (z > Chan_Black && z < kChannelCount) bits_.set(z);
    return *this;
  }
  ChannelSet& operator+=(const ChannelSet& other) {
    all_ = all_ || other.all_;
    bits_ |= other.bits_;
    return *this;
  }
  ChannelSet& operator-=(Channel z);
  ChannelSet& operator-=(const ChannelSet& other);
  ChannelSet& operator&=(const ChannelSet& other);
  ChannelSet& operator&=(Channel z) { return *this &= ChannelSet(z); }

  bool operator==(const ChannelSet& other) const { return all_ == other.all_ && bits_ == other.bits_; }

  void clear() {
    all_ = false;
    bits_.reset();
  }

  // Ascending iteration; Chan_Black when there is none.
  Channel first() const { return next(Chan_Black); }
  Channel next(Channel z) const;

  class iterator {
   public:
    iterator(const ChannelSet* set, Channel z) : set_(set), z_(z) {}
    Channel operator*() const { return z_; }
    iterator& operator++() {
      z_ = set_->next(z_);
      return *this;
    }
    bool operator!=(const iterator& other) const { return z_ != other.z_; }

   private:
    const ChannelSet* set_;
    Channel z_;
  };
  iterator begin() const { return iterator(this, first()); }
  iterator end() const { return iterator(this, Chan_Black); }

 private:
  bool all_ = false;
  std::bitset<kChannelCount> bits_;
};

inline ChannelSet operator+(ChannelSet a, const ChannelSet& b) { return a += b; }
inline ChannelSet operator&(ChannelSet a, const ChannelSet& b) { return a &= b; }

// The usual sets.
inline const ChannelSet Mask_RGB{Chan_Red, Chan_Green, Chan_Blue};
inline const ChannelSet Mask_RGBA{Chan_Red, Chan_Green, Chan_Blue, Chan_Alpha};

// Iterates a ChannelSet in ascending order: foreach(z, set) { ... }
#define foreach(VAR, CHANNELS) for (DD::Image::Channel VAR : (CHANNELS))

}  // namespace DD::Image
