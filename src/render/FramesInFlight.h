#pragma once

#include <cstdint>
#include <optional>

namespace sorvel {

// The most frames a sequence keeps in flight: the next one read and the last
// one written while one renders.
constexpr unsigned kMostFramesInFlight = 3;

// How many frames of a sequence are held at once (1: one at a time), for
// frames of `frameBytes` each (none: not known) on a machine of
// `physicalMemory` bytes: as many as fit in a third of the memory, leaving
// the rest to the node's kernels and caches and to other processes.
unsigned framesInFlight(std::optional<std::uint64_t> frameBytes, std::uint64_t physicalMemory);

// The machine's physical memory in bytes; 0 when it cannot be told.
std::uint64_t physicalMemory();

}  // namespace sorvel
