/*
 * Climbs a cgroup path slash by slash: "/a/b" gives root + "/a/b", root + "/a", then the bare
 * root, which ends the loop.
 */
#include "render/CgroupFolders.h"

namespace sorvel {

std::vector<std::string> cgroupAndAncestors(const std::string& root, std::string group) {
  std::vector<std::string> folders;
  for (;;) {
    folders.push_back(root + (group == "/" || group.empty() ? std::string() : group));
    if (group.empty() || group == "/") return folders;
    const std::size_t slash = group.find_last_of('/');
    group = slash == 0 || slash == std::string::npos ? std::string("/") : group.substr(0, slash);
  }
}

}  // namespace sorvel
