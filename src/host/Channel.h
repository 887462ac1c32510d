#pragma once

#include <string>

namespace DD::Image {

// Channel numbers are small integers so that per-channel tables can be plain
// arrays of kChannelCount entries.
enum Channel : int {
  Chan_Black = 0,
  Chan_Red = 1,
  Chan_Green = 2,
  Chan_Blue = 3,
  Chan_Alpha = 4,
  Chan_Z = 5,
  Chan_DeepFront = 16,
  Chan_DeepBack = 17,
};

constexpr int kChannelCount = 1024;

// Returns the channel registered under `name`, registering it when new.
// Standard names (R, G, B, A, Z, ZBack, ...) map to the fixed numbers above;
// `deep` selects the deep meaning of "Z". Other names get stable numbers from
// 6 upward, skipping the deep channels. Returns Chan_Black when the registry is
// full or the name is empty.
Channel getChannel(const std::string& name, bool deep = false);

// Looks up a channel without registering it; Chan_Black when unknown.
Channel findChannel(const std::string& name, bool deep = false);

// The channel's display name ("rgba.red" style names are not used; R, G, B,
// A, Z, ZBack and registered names are). "none" for Chan_Black.
std::string getName(Channel z);

}  // namespace DD::Image
