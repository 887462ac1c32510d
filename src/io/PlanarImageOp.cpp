/*
 * Serves a stored image as an operator without inputs: _validate publishes its format, box and
 * channels, and engine copies the requested spans from it.
 */
#include "io/PlanarImageOp.h"

namespace sorvel {

using namespace DD::Image;

PlanarImageOp::PlanarImageOp(PlanarImage image) : Iop(nullptr), image_(std::move(image)) { inputs(0); }

void PlanarImageOp::_validate(bool) {
  info_.format(image_.format());
  info_.setBox(image_.box());
  info_.channels(image_.channels());
}

void PlanarImageOp::engine(int y, int x, int r, const ChannelSet& channels, Row& out) {
  image_.copyRow(y, x, r, channels, out);
}

}  // namespace sorvel
