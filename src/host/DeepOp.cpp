/*
 * Gathers consumers' requests and runs a fetch: open, narrow the channels, have the subclass fill
 * the plane, then sort it.
 */
#include "host/DeepOp.h"

namespace DD::Image {

void DeepOp::deepRequest(const Box& box, const ChannelSet& channels, int) {
  requestedBox_.merge(box);
  requestedChannels_ += channels;
}

bool DeepOp::deepEngine(const Box& box, const ChannelSet& channels, DeepPlane& plane) {
  open();  // validates first when needed
  ChannelSet wanted = channels;
  wanted &= deepInfo_.channels();
  // Added after the mask, so the depths stay even if deepInfo_ does not list them.
  wanted += Chan_DeepFront;
  wanted += Chan_DeepBack;
  plane = DeepPlane(box, wanted);
  if (!doDeepEngine(box, wanted, plane)) return false;
  plane.finish();
  return true;
}

}  // namespace DD::Image
