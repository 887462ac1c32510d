#pragma once

#include <string>

#include "host/Op.h"

namespace sorvel {

// The attributes a frame records how it was made in: the program's version
// and the knobs set, as a settings text.
inline constexpr const char* kVersionAttribute = "sorvel:version";
inline constexpr const char* kSettingsAttribute = "sorvel:settings";

// The program's version, as `--version` prints it.
std::string programVersion();

// Every knob of `node` whose value differs from a freshly made node of the
// same class, in panel order, as a settings file writes them (read back with
// the settings file parser).
std::string changedKnobsText(DD::Image::Op& node);

}  // namespace sorvel
