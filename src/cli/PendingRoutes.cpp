#include "cli/PendingRoutes.h"

#include <algorithm>
#include <array>

namespace sorvel {

namespace {

// Output types still waiting for their route; remove each as it lands.
constexpr std::array<const char*, 0> kPendingOutputTypes{};

}  // namespace

std::string pendingRoute(DD::Image::Op& node, bool deepInputConnected) {
  if (deepInputConnected) return "deep defocus is not available yet";
  const DD::Image::Knob* outputType = node.knob("outputType");
  if (!outputType) return "the node's output types are not available yet";
  const std::string type = outputType->to_script();
  if (std::find(kPendingOutputTypes.begin(), kPendingOutputTypes.end(), type) != kPendingOutputTypes.end())
    return "output type \"" + type + "\" is not available yet";
  return {};
}

}  // namespace sorvel
