#include "cli/PendingRoutes.h"

namespace sorvel {

// Remove this once the node's deep routes land.
std::string pendingRoute(bool deepInputConnected) {
  return deepInputConnected ? "deep defocus is not available yet" : std::string();
}

}  // namespace sorvel
