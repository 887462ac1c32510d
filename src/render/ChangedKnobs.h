#pragma once

#include <string>
#include <vector>

#include "host/Op.h"
#include "render/SettingsText.h"

namespace sorvel {

// The attributes a frame records how it was made in: the program's version
// and the knobs set, as a settings text.
inline constexpr const char* kVersionAttribute = "sorvel:version";
inline constexpr const char* kSettingsAttribute = "sorvel:settings";

// The program's version, as `--version` prints it.
std::string programVersion();

// Every knob of `node` whose value differs from a freshly made node of the
// same class, in panel order.
std::vector<KnobValue> changedKnobs(DD::Image::Op& node);

}  // namespace sorvel
