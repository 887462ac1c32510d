#include <algorithm>

#include "deep/DeepDefocus.h"
#include "defocus/CopyInputRow.h"
#include "host/Iop.h"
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
  const bool deep = settings.hasDeepInput;
  if (type == kFilterShape) {
    kernelVisualization(y, x, r, channels, out);
  } else if (type == kFocalDistanceVisualization || type == kFocusMatte) {
    if (deep)
      deepDepthVisualization(y, x, r, channels, out);
    else
      depthVisualization(y, x, r, channels, out);
  } else if (deep) {
    deepDefocusEngine(y, x, r, channels, out);
  } else {
    defocus(y, x, r, channels, out);
  }
}

void ztSorvel::deepDefocusEngine(int y, int x, int r, const ChannelSet& channels, Row& out) {
  copyInputRow(input0(), y, x, r, channels, out);
  if (!settings.integrateFrontAndBackSeperately) {
    deepDefocus(y, x, r, channels, out, kDeepAllSamples);
    return;
  }
  const int focus = settings.focusOutput;
  // The front's alpha lays it over the back whether or not alpha was asked
  // for, so the other channels do not depend on that.
  ChannelSet frontChannels = channels;
  frontChannels += Chan_Alpha;
  Row front(x, r), back(x, r);
  if (focus != kFocusBack) deepDefocus(y, x, r, frontChannels, front, kDeepFrontSamples);
  if (focus != kFocusFront) deepDefocus(y, x, r, channels, back, kDeepBackSamples);

  const float* frontAlpha = front[Chan_Alpha];
  for (Channel z : channels) {
    if (!settings.processChannels.contains(z)) continue;
    const float* f = front[z];
    const float* b = back[z];
    float* o = out.writable(z);
    if (focus == kFocusFront)
      std::copy(f + x, f + r, o + x);
    else if (focus == kFocusBack)
      std::copy(b + x, b + r, o + x);
    else
      for (int i = x; i < r; ++i) o[i] = f[i] + (1.0f - frontAlpha[i]) * b[i];
  }
}
