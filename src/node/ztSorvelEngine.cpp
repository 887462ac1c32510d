#include "host/Iop.h"
#include "defocus/CopyInputRow.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

void ztSorvel::engine(int y, int x, int r, const ChannelSet& channels, Row& out) {
  if (aborted()) return;
  ChannelSet inputChannels = channels;
  in_channels(inputChannels);
  // Every routine below reads neighbouring rows of input 0; the interest makes
  // the host compute each of them once for the whole frame.
  Interest interest(input0(), inputChannels, false, nullptr, 1.0);

  const int type = settings.outputType;
  if (type == kFilterShape) {
    kernelVisualization(y, x, r, channels, out);
  } else if (settings.hasDeepInput) {
    // Deep defocus and the deep visualization are not available yet: the flat
    // Input comes through unchanged.
    copyInputRow(input0(), y, x, r, channels, out);
  } else if (type == kFocalDistanceVisualization || type == kFocusMatte) {
    depthVisualization(y, x, r, channels, out);
  } else {
    defocus(y, x, r, channels, out);
  }
}
