#pragma once

#include <mutex>

namespace sorvel::python {

// The host keeps its thread count and abort flag for the whole process, so
// renders from several Python threads take turns. Take it with the
// interpreter lock released.
inline std::mutex& renderLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace sorvel::python
