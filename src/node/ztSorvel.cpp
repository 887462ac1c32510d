/*
 * Ties the node to the host: it registers the class, names and checks the inputs, and states which
 * channels the node needs. A connected camera takes over the lens knobs through set_input, and the
 * engines' state is created with the node and lives as long as it does. The version goes into the
 * hash, so that images cached under another version are not taken for this one's.
 */
#include "node/ztSorvel.h"

#include "node/KnobNames.h"
#include "node/ztSorvelEngines.h"

using namespace DD::Image;

namespace {

Op* build(Node* node) { return new ztSorvel(node); }

// In the order of ztSorvelInput, whose numbers index it.
const char* const kInputLabels[ztSorvel::kInputCount] = {"Input", "Kernel", "Camera", "Deep Input", "Mattes"};

// The knobs whose values come from a connected camera instead of the panel.
const char* const kCameraLensKnobs[] = {ztKnob::focalPlane, ztKnob::focalLength, ztKnob::fStop, ztKnob::apertureWidth,
                                        ztKnob::apertureHeight};

}  // namespace

// __DATE__ is "Mmm dd yyyy", the day padded with a space.
Op::Description ztSorvel::description("ztSorvel", build, __DATE__ " for 12.0");

namespace {
// Runs after `description` is constructed: the two share this file, whose
// statics initialise in order.
const bool registered = (ztSorvel::description.ctor2(Op::Description::add), true);
}  // namespace

ztSorvel::ztSorvel(Node* node) : Iop(node), engines_(std::make_unique<ztSorvelEngines>()) { inputs(kInputCount); }

// Defined here, where ztSorvelEngines is complete: unique_ptr cannot delete a type that is only
// declared.
ztSorvel::~ztSorvel() = default;

// Each atomic row count is read on its own, so while rows are running the counts need not belong
// to one moment.
ztEngineCounters ztSorvel::engineCounters() const {
  const ztSorvelEngines& e = *engines_;
  ztEngineCounters c;
  c.spreadTableInputRows = e.flat.table.engineCalls();
  c.spreadTableRowsHeld = e.flat.table.heldRows();
  c.revealedPixels = e.flat.reveal.fillCount();
  c.idleScratch = e.scratch.idleCount();
  c.deepTablePeakBytes = e.deep.peakTableBytes();
  c.deepRowsPrepared = e.deepRowsPrepared;
  c.deepRowsStray = e.deepRowsStray;
  c.deepRowsPlain = e.deepRowsPlain;
  return c;
}

const MetaData::Bundle& ztSorvel::_fetchMetaData(const char*) { return settings.metadata; }

bool ztSorvel::test_input(int input, Op* op) const {
  if (!op) return false;
  switch (input) {
    case kInputImage:
    case kInputKernel:
    case kInputMattes: return dynamic_cast<Iop*>(op) != nullptr;
    case kInputCamera: return dynamic_cast<CameraOp*>(op) != nullptr;
    case kInputDeep: return dynamic_cast<DeepOp*>(op) != nullptr;
    default: return false;
  }
}

void ztSorvel::set_input(int input, Op* op, int inputNumber, int offset) {
  if (input == kInputCamera) {
    // A null op casts to null as well, so disconnecting the camera gives the knobs back.
    const bool fromCamera = dynamic_cast<CameraOp*>(op) != nullptr;
    for (const char* name : kCameraLensKnobs)
      if (Knob* k = knob(name)) k->enable(!fromCamera);
  }
  Iop::set_input(input, op, inputNumber, offset);
}

void ztSorvel::append(Hash& hash) {
  for (int part : kVersion) hash.append(part);
}

Op* ztSorvel::default_input(int input) const { return input == kInputImage ? Iop::default_input(0) : nullptr; }

const char* ztSorvel::node_help() const { return "Tarrowfield Sorvel"; }

const char* ztSorvel::input_label(int input, char*) const {
  return input >= 0 && input < ztSorvel::kInputCount ? kInputLabels[input] : "";
}

const char* ztSorvel::Class() const { return "ztSorvel"; }

// Adds to the set it is given and clears nothing: engine() passes one that already holds the
// requested channels.
ChannelSet& ztSorvel::in_channels(ChannelSet& set) const {
  set += settings.processChannels;
  set += settings.depthChannel;
  set += Chan_Alpha;
  return set;
}

ChannelSet& ztSorvel::deep_in_channels(ChannelSet& set) const {
  // Has to come before Z is removed, as the processed channels may hold Z.
  set += settings.processChannels;
  // A deep image's depth lives in deep front and back, never in Z.
  set -= Chan_Z;
  set += Chan_Alpha;
  set += Chan_DeepFront;
  set += Chan_DeepBack;
  return set;
}
