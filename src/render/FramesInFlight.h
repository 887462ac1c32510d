#pragma once

#include <cstdint>
#include <optional>

namespace sorvel {

// The most frames a sequence keeps in flight: the next one read and the last
// one written while one renders.
constexpr unsigned kMostFramesInFlight = 3;

// How many frames of a sequence are held at once (1: one at a time), for
// frames of `frameBytes` each (none: not known) in a process that may use
// `memoryLimit` bytes: as many as fit in a third of it, so that each frame's
// own memory check still finds room beside the others.
unsigned framesInFlight(std::optional<std::uint64_t> frameBytes, std::uint64_t memoryLimit);

}  // namespace sorvel
