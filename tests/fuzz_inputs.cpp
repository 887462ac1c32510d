/*
 * Drives the flat reader, the deep reader and the knob parser with arbitrary input and returns the
 * problem they report as text. Both readers are checked for a problem straight after construction,
 * before they are validated and asked for their whole box. The knob path builds a node's op and
 * validates it only once the value has been applied.
 */
#include "fuzz_inputs.h"

#include <memory>
#include <vector>

#include "host/DeepPlane.h"
#include "io/DeepFileReader.h"
#include "io/ImageFileReader.h"
#include "render/KnobSettings.h"

using namespace DD::Image;

namespace fuzzinputs {

std::string readFlatFile(const std::string& path) {
  sorvel::ImageFileReader reader(path);
  if (!reader.problem().empty()) return reader.problem();
  reader.validate(true);
  const Box box = reader.info().box();
  reader.request(box, reader.channels(), 1);
  reader.open();
  if (reader.hasError()) return reader.errorMessage();
  Row row(box.x(), box.r());
  for (int y = box.y(); y < box.t(); ++y) row.get(reader, y, box.x(), box.r(), reader.channels());
  return {};
}

std::string readDeepFile(const std::string& path) {
  sorvel::DeepFileReader reader(path);
  if (!reader.problem().empty()) return reader.problem();
  reader.validate(true);
  const Box box = reader.deepInfo().box();
  reader.deepRequest(box, reader.deepInfo().channels());
  DeepPlane plane;
  if (!reader.deepEngine(box, reader.deepInfo().channels(), plane)) return reader.errorMessage();
  return {};
}

std::string applyKnobValue(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is nothing to pick a knob with.
  if (size == 0) return "no knob";
  Node node("fuzz");
  const std::unique_ptr<Op> op(Op::Description::find("ztSorvel")->constructor(&node));
  std::vector<const Knob*> settable;
  // Knobs are assigned by name, so the nameless ones are left out of the choice.
  for (const Knob& k : op->knobList())
    if (!k.name().empty()) settable.push_back(&k);
  // The remainder keeps every byte in range: with 10 settable knobs, byte 23 picks index 3.
  const Knob& knob = *settable[data[0] % settable.size()];
  std::string problem, clamped;
  const std::string value(data + 1, data + size);
  const sorvel::KnobAssignment assignment{knob.name(), value, "--set " + knob.name() + "=" + value};
  if (sorvel::applyKnobAssignment(*op, assignment, problem, clamped)) op->validate(true);
  return problem;
}

}  // namespace fuzzinputs
