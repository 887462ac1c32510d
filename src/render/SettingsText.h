#pragma once

#include <string>
#include <vector>

namespace sorvel {

// A knob's name and its value as the knob writes it (Knob::to_script).
struct KnobValue {
  std::string name;
  std::string value;
};

// The knobs as lines of `name value`, the way the host's scripts store a
// node's knobs: lists braced (`{10 50}`), values with spaces quoted.
std::string settingsText(const std::vector<KnobValue>& knobs);

// Reads `name value` lines (blank lines and `#` comments skipped, quoted and
// braced values as settingsText writes them) into NAME=VALUE assignments.
// False with a message naming `source` and the line at fault.
bool parseSettingsText(const std::string& text, const std::string& source, std::vector<std::string>& assignments,
                       std::string& problem);

}  // namespace sorvel
