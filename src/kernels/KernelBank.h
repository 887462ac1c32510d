#pragma once

#include "host/Channel.h"
#include "host/ChannelSet.h"
#include "kernels/ztChannelFloatBuffer.h"

// Kernels in the bank for a largest blur of kernelSize. The last is of size
// kernelSize + 3 or + 4, so a blur up to kernelSize blends with a kernel two
// sizes up, never with the clamped last one.
inline int kernelBankSize(int kernelSize) { return kernelSize + 5; }

// Bank kernel i: resampled from `hero` for each of `channels`, then scaled
// so the channel with the largest sum sums to 1.
void initializeBankKernel(const ztChannelFloatBuffer& hero, const DD::Image::ChannelSet& channels, int i,
                          ztChannelFloatBuffer& kernel);

// Plane z of `kernel`, already size x size, resampled from the hero's plane z.
void resampleHeroKernel(const ztChannelFloatBuffer& hero, DD::Image::Channel z, int size,
                        ztChannelFloatBuffer& kernel);
