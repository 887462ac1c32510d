#include "render/SetupWarnings.h"

#include <sstream>

#include "host/Knob.h"
#include "lens/Enumerations.h"
#include "node/KnobNames.h"

namespace sorvel {

using namespace DD::Image;

namespace {

double knobValue(Op& node, const char* name) {
  const Knob* k = node.knob(name);
  return k ? k->get_value() : 0.0;
}

std::string knobText(Op& node, const char* name) {
  const Knob* k = node.knob(name);
  return k ? k->to_script() : std::string();
}

// The real-world lens divides by the f-stop and the film back and scales by
// the focal length and world scale: a zero among them makes every blur 0 (or
// not a number, which counts as 0), so the frame comes out unblurred.
void lensWarnings(Op& node, bool camera, std::vector<std::string>& warnings) {
  if (knobValue(node, ztKnob::realWorldLens) == 0.0) return;
  std::vector<const char*> knobs{ztKnob::worldScaleMultiplier};
  // A camera's lens values replace these, and a camera has them above 0.
  if (!camera)
    knobs.insert(knobs.end(), {ztKnob::focalLength, ztKnob::fStop, ztKnob::apertureWidth, ztKnob::apertureHeight});
  for (const char* name : knobs)
    if (knobValue(node, name) == 0.0)
      warnings.push_back(std::string(name) + " is 0 with realWorldLens on: every blur of the lens comes out 0, so "
                                             "the frame is not blurred (give " + name + " a value above 0)");
}

}  // namespace

std::vector<std::string> setupWarnings(Op& node, const std::optional<std::string>& kernel, bool camera,
                                       const OptionNames& names) {
  std::vector<std::string> warnings;
  if (kernel && static_cast<int>(knobValue(node, ztKnob::kernelType)) != kKernelInput)
    warnings.push_back(namedByOption(names.kernel, *kernel) + " is not used: kernelType is " +
                       knobText(node, ztKnob::kernelType) + " (set kernelType=Input to use it)");
  if (camera && knobValue(node, ztKnob::realWorldLens) == 0.0)
    warnings.push_back(
        names.camera + ": realWorldLens is off, so only the camera's focus distance is used, not its focal length, "
        "f-stop or film back (set realWorldLens=true to follow the lens)");
  lensWarnings(node, camera, warnings);
  for (const char* name : {ztKnob::multiplier, ztKnob::frontmultiplier, ztKnob::backmultiplier}) {
    if (knobValue(node, name) >= 0.0) continue;
    warnings.push_back(std::string(name) + " is negative (" + knobText(node, name) +
                       "): the blurs it scales come out below one pixel, so what they cover stays sharp");
  }
  return warnings;
}

}  // namespace sorvel
