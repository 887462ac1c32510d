#pragma once

#include <string>
#include <vector>

namespace sorvel {

// The folders under `root` of the cgroup `group` ("/a/b") and of every
// cgroup above it, its own first: each may set a limit of its own.
std::vector<std::string> cgroupAndAncestors(const std::string& root, std::string group);

}  // namespace sorvel
