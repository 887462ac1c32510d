#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "render/MemoryEstimate.h"

namespace sorvel {

// The memory the process may use and what sets it.
struct MemoryLimit {
  std::uint64_t bytes = 0;
  std::string source;  // "physical memory", or the option that asked for it with its value
};

// Where the process's cgroup and its memory.max files are read from; tests
// stage a cgroup of their own elsewhere.
struct MemorySources {
  std::string cgroupMembership = "/proc/self/cgroup";
  std::string cgroupRoot = "/sys/fs/cgroup";
};

// The smallest of physical memory, the memory.max of the process's cgroup
// (v2) and of those above it, RLIMIT_AS and RLIMIT_DATA when set, and
// `asked` when given.
MemoryLimit processMemoryLimit(const std::optional<MemoryLimit>& asked, const MemorySources& sources = {});

// The memory the process holds now: resident, or its address space when
// that is what the limit counts.
std::uint64_t memoryInUse(const MemoryLimit& limit);

// A size as a memory limit is given: bytes, or a number with K, M, G or T
// (powers of 1024, case ignored, an optional trailing B), e.g. 8G, 512M,
// 1.5G. False for anything else, zero included.
bool parseMemorySize(const std::string& text, std::uint64_t& bytes);

// Bytes for people: "512 B", "3.2 MiB", "12.0 GiB".
std::string formatBytes(std::uint64_t bytes);

// The first `shown` parts of the frame's memory, "what size" each, with
// ", ..." when some are left out.
std::string memoryPartsText(const FrameMemory& frame, std::size_t shown = SIZE_MAX);

// Empty when the frame fits beside what is in use; otherwise what it needs,
// its biggest parts, and the limit with where it came from.
std::string memoryProblem(const FrameMemory& frame, const MemoryLimit& limit, std::uint64_t inUse);

}  // namespace sorvel
