#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/Op.h"
#include "render/RenderSettings.h"

class ztSorvel;

namespace sorvel {

// A job's knob values set through the node's panel: the settings files'
// first, then the assignments given one by one, each in order.
class JobKnobs {
 public:
  bool set(DD::Image::Op& node, const RenderSettings& settings, JobFailure& failure);
  // What the panel clamped, a note per knob (a later value replaces its note).
  std::vector<std::string> clampNotes() const;

 private:
  bool apply(DD::Image::Op& node, const KnobAssignment& assignment, JobFailure& failure);

  std::vector<std::pair<std::string, std::string>> clampNotes_;  // by knob
};

// A depth file's no-depth value makes pixels infinitely far as the Real
// depth style reads them: false with why, for another depth style.
bool noDepthReadsFar(const ztSorvel& node, const DepthMapping& mapping, JobFailure& failure);

}  // namespace sorvel
