#include "render/KnobSettings.h"

namespace sorvel {

bool applyKnobSetting(DD::Image::Op& op, const std::string& assignment, std::string& problem) {
  const auto eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    problem = "--set '" + assignment + "': expected KNOB=VALUE";
    return false;
  }
  std::string message;
  if (!op.setKnob(assignment.substr(0, eq), assignment.substr(eq + 1), &message)) {
    problem = "--set " + assignment + ": " + message;
    return false;
  }
  return true;
}

}  // namespace sorvel
