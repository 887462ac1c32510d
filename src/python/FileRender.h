#pragma once

#include <string>
#include <vector>

#include "python/KnobValues.h"
#include "render/RenderJob.h"

namespace sorvel::python {

// One render from files to a file, as `sorvel render` does it: the settings
// files' knobs first, then `knobs`, checked before anything is read so a
// wrong one raises as in sorvel.render. Touches no Python object. Returns the
// warnings; raises the errors of RenderErrors.h by the job's failure.
std::vector<std::string> renderFile(RenderSettings settings, const std::vector<std::string>& settingsFiles,
                                    const std::vector<KnobText>& knobs);

}  // namespace sorvel::python
