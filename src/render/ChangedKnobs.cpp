/*
 * Lists a node's changed knobs by comparing each one's script text with that of a node newly built
 * by the same class's constructor.
 */
#include "render/ChangedKnobs.h"

#include <memory>

#include "node/ztSorvel.h"
#include "render/SettingsFile.h"

namespace sorvel {

using namespace DD::Image;

std::string programVersion() {
  const auto& v = ztSorvel::kVersion;
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

std::string changedKnobsText(Op& node) {
  const Op::Description* description = Op::Description::find(node.Class());
  if (!description) return {};
  // Declared before the fresh node that is built on it, so it is destroyed after it.
  Node handle("defaults");
  const std::unique_ptr<Op> fresh(description->constructor(&handle));
  std::string text;
  for (Knob& k : node.knobList()) {
    if (k.storage() == NoStore || k.type() == TAB_KNOB || k.type() == TEXT_KNOB) continue;
    const Knob* original = fresh->knob(k.name().c_str());
    // A knob the fresh node lacks has no default to compare with and is written too.
    if (!original || original->to_script() != k.to_script()) text += k.name() + " " + settingsValue(k) + "\n";
  }
  return text;
}

}  // namespace sorvel
