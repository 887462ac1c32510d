/*
 * Counts how many frames fit in a third of the limit, rounded down and held between 1 and 3.
 */
#include "render/FramesInFlight.h"

#include <algorithm>

namespace sorvel {

unsigned framesInFlight(std::optional<std::uint64_t> frameBytes, std::uint64_t memoryLimit) {
  if (!frameBytes) return 1;
  const std::uint64_t fitting = memoryLimit / 3 / std::max<std::uint64_t>(*frameBytes, 1);
  return static_cast<unsigned>(std::clamp<std::uint64_t>(fitting, 1, kMostFramesInFlight));
}

}  // namespace sorvel
