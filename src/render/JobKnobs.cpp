/*
 * Sends the knob values of a job to the node one at a time and stops at the first that is refused,
 * leaving the earlier ones set. Order matters, since a later value for the same knob replaces the
 * earlier one.
 */
#include "render/JobKnobs.h"

#include "lens/Enumerations.h"
#include "node/ztSorvel.h"

namespace sorvel {

using namespace DD::Image;

bool JobKnobs::set(Op& node, const RenderSettings& settings, JobFailure& failure) {
  for (const KnobAssignment& assignment : settings.fileKnobs)
    if (!apply(node, assignment, failure)) return false;
  // These come after the files' values, so an assignment given singly overrides a settings file.
  for (const std::string& option : settings.knobSettings) {
    KnobAssignment assignment;
    std::string problem;
    if (!parseSetOption(option, settings.optionNames.knob, assignment, problem))
      return failure.set(RenderFailure::arguments, problem);
    if (!apply(node, assignment, failure)) return false;
  }
  return true;
}

std::vector<std::string> JobKnobs::clampNotes() const {
  std::vector<std::string> notes;
  for (const auto& note : clampNotes_) notes.push_back(note.second);
  return notes;
}

bool JobKnobs::apply(Op& node, const KnobAssignment& assignment, JobFailure& failure) {
  std::string problem, clamped;
  if (!applyKnobAssignment(node, assignment, problem, clamped)) return failure.set(RenderFailure::arguments, problem);
  // The old note goes even when the new value needs none: a knob first set out of range and then
  // within it ends without a note.
  std::erase_if(clampNotes_, [&](const auto& note) { return note.first == assignment.knob; });
  if (!clamped.empty()) clampNotes_.emplace_back(assignment.knob, clamped);
  return true;
}

// 1/z takes the no-depth value for the nearest depth.
bool noDepthReadsFar(const ztSorvel& node, const DepthMapping& mapping, JobFailure& failure) {
  // Without a no-depth value there is nothing to object to, whatever the depth style.
  if (!mapping.none || node.settings.depthStyle == kDepthReal) return true;
  return failure.set(RenderFailure::arguments,
                     "a no-depth value makes pixels infinitely far as depthStyle Real reads "
                     "them; with depthStyle 1/z, which reads 0 or less as infinitely far, leave it "
                     "out");
}

}  // namespace sorvel
