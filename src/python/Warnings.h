#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace sorvel::python {

// Each warning is given once per call, as the command gives it once per run.
inline void addOnce(std::vector<std::string>& warnings, const std::vector<std::string>& more) {
  for (const std::string& warning : more)
    if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(warning);
}

}  // namespace sorvel::python
