#include "render/FramesInFlight.h"

#include <unistd.h>

#include <algorithm>

namespace sorvel {

unsigned framesInFlight(std::optional<std::uint64_t> frameBytes, std::uint64_t physicalMemory) {
  if (!frameBytes) return 1;
  const std::uint64_t fitting = physicalMemory / 3 / std::max<std::uint64_t>(*frameBytes, 1);
  return static_cast<unsigned>(std::clamp<std::uint64_t>(fitting, 1, kMostFramesInFlight));
}

std::uint64_t physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

}  // namespace sorvel
