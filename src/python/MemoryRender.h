#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Channel.h"
#include "host/DeepOp.h"
#include "io/PlanarImage.h"
#include "python/KnobValues.h"
#include "render/RenderDriver.h"
#include "render/ValueCamera.h"

namespace sorvel::python {

// The node's inputs held in memory; those left empty are not connected.
struct MemoryInputs {
  std::optional<PlanarImage> image;  // input 0; without it, black in the deep image's format and box, RGBA
  std::optional<PlanarImage> kernel;
  std::optional<CameraValues> camera;
  std::unique_ptr<DD::Image::DeepOp> deep;
  std::optional<PlanarImage> mattes;
};

struct MemoryResult {
  PlanarImage image;  // the node's output box, `channels` of it
  // As the command gives them: clamped values, settings left unused,
  // non-finite colour, the node's own; each once.
  std::vector<std::string> warnings;
};

// One frame of a fresh node on these inputs: knobs set through its panel, the
// lifecycle run and every row rendered on `threads` threads. Touches no
// Python object, so it runs with the interpreter lock released. Raises the
// errors of RenderErrors.h.
MemoryResult renderInMemory(MemoryInputs inputs, const std::vector<KnobText>& knobs,
                            const std::vector<NamedChannel>& channels, unsigned threads);

// The channels input 0 gives the render, under their names: the image's, or
// RGBA when only a deep image is given.
std::vector<NamedChannel> imageChannels(const MemoryInputs& inputs);

}  // namespace sorvel::python
