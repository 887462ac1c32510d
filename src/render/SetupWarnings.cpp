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

}  // namespace

std::vector<std::string> setupWarnings(Op& node, const RenderInputs& inputs, const OptionNames& names) {
  std::vector<std::string> warnings;
  if (!inputs.kernel.empty() && static_cast<int>(knobValue(node, ztKnob::kernelType)) != kKernelInput)
    warnings.push_back(names.kernel + " " + inputs.kernel + " is not used: kernelType is " +
                       knobText(node, ztKnob::kernelType) + " (set kernelType=Input to use it)");
  if (inputs.camera && knobValue(node, ztKnob::realWorldLens) == 0.0)
    warnings.push_back(
        names.camera + ": realWorldLens is off, so only the camera's focus distance is used, not its focal length, "
        "f-stop or film back (set realWorldLens=true to follow the lens)");
  for (const char* name : {ztKnob::multiplier, ztKnob::frontmultiplier, ztKnob::backmultiplier}) {
    if (knobValue(node, name) >= 0.0) continue;
    warnings.push_back(std::string(name) + " is negative (" + knobText(node, name) +
                       "): the blurs it scales come out below one pixel, so what they cover stays sharp");
  }
  return warnings;
}

}  // namespace sorvel
