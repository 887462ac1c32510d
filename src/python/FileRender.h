#pragma once

#include <string>
#include <vector>

#include "python/KnobValues.h"
#include "render/RenderJob.h"

namespace sorvel::python {

// One render from files to a file, as `sorvel render` does it, knobs checked
// first so a wrong one raises as in sorvel.render. Touches no Python object.
// Returns the warnings; raises the errors of RenderErrors.h.
std::vector<std::string> renderFile(RenderSettings settings, const std::vector<KnobText>& knobs);

}  // namespace sorvel::python
