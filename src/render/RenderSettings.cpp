/*
 * Lists the input paths that are set, in a fixed order; a path given twice appears twice.
 */
#include "render/RenderSettings.h"

namespace sorvel {

std::vector<std::string> inputPaths(const RenderInputs& in) {
  std::vector<std::string> paths;
  for (const std::string* p : {&in.image, &in.kernel, &in.deep, &in.mattes, &in.depth, &in.cameraFrom})
    if (!p->empty()) paths.push_back(*p);
  return paths;
}

}  // namespace sorvel
