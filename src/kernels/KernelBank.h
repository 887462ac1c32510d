#pragma once

#include <cstdint>

#include "host/Channel.h"
#include "host/ChannelSet.h"
#include "kernels/ztChannelFloatBuffer.h"

// Kernels in the bank for a largest blur of kernelSize. The last is of size
// kernelSize + 3 or + 4, so a blur up to kernelSize blends with a kernel two
// sizes up, never with the clamped last one.
inline int kernelBankSize(int kernelSize) { return kernelSize + 5; }

// Bytes a bank for kernelSize holds with `channels` planes per kernel, each
// kernel's table of planes included.
std::uint64_t kernelBankBytes(int kernelSize, int channels);

// Bank kernels of one size are equal (indices 0 to 2 hold the 1 x 1 kernel,
// odd i from 3 on and i + 1 the i x i one), so each size is made once.
// Sizes are counted from the smallest, 1, 3, 5 ...; `first` is the index a
// kernel of that size is made at, the others up to `end` copy it.
struct ztSameSizeKernels {
  int first, end;
};
int distinctKernelSizes(int bankSize);
ztSameSizeKernels kernelsOfSize(int sizeNumber, int bankSize);

// Bank kernel i: resampled from `hero` for each of `channels`, then scaled
// so the channel with the largest sum sums to 1.
void initializeBankKernel(const ztChannelFloatBuffer& hero, const DD::Image::ChannelSet& channels, int i,
                          ztChannelFloatBuffer& kernel);

// Plane z of `kernel`, already size x size, resampled from the hero's plane z.
void resampleHeroKernel(const ztChannelFloatBuffer& hero, DD::Image::Channel z, int size,
                        ztChannelFloatBuffer& kernel);
