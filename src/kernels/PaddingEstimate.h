#pragma once

#include "host/Channel.h"
#include "host/DeepOp.h"
#include "host/Iop.h"
#include "lens/ztLens.h"

// The largest blur of a frame, in whole pixels, over its rows and columns
// [0, width) x [0, height) counted from 0 whatever the format's origin: from
// the `depth` channel of a flat image, or from the back depth of the nearest
// sample of each deep pixel.
int largestFlatBlur(const ztLens& lens, DD::Image::Iop& image, DD::Image::Channel depth, int width, int height);
int largestDeepBlur(const ztLens& lens, DD::Image::DeepOp& deep, int width, int height);

// The kernel sizes that serve a largest blur: the blur itself, capped at
// the maximum, and the gather distance of the defocus.
struct ztPadding {
  int kernelSize;
  int kernelHalfSize;
  bool capped;  // the blur needs more than the maximum
};
ztPadding paddingForBlur(int largestBlur, int maxKernelSize);
