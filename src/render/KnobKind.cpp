/*
 * Words a knob's type for people to read, adding the choices, value count or input number where
 * the type alone says too little.
 */
#include "render/KnobKind.h"

namespace sorvel {

using namespace DD::Image;

std::string knobKind(const Knob& k) {
  switch (k.type()) {
    case INT_KNOB: return "integer";
    case ENUMERATION_KNOB: {
      std::string items;
      // The separator goes before an item once there is text: A and B give "A | B".
      for (const std::string& item : k.items()) items += (items.empty() ? "" : " | ") + item;
      return "enumeration (" + items + ")";
    }
    case BOOL_KNOB: return "boolean";
    case FLOAT_KNOB: return k.valueCount() == 1 ? "float" : std::to_string(k.valueCount()) + " floats";
    case CHANNEL_MASK_KNOB: return "channel set";
    case CHANNEL_KNOB:
    case INPUT_CHANNEL_KNOB: return "channel of input " + std::to_string(k.channelInput());
    case COLOR_KNOB: return "colour";
    default: return "knob type " + std::to_string(k.type());
  }
}

}  // namespace sorvel
