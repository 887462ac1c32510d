#pragma once

#include <cstdint>

#include "host/Channel.h"
#include "host/ChannelSet.h"
#include "host/Iop.h"
#include "kernels/ztChannelFloatBuffer.h"
#include "lens/Enumerations.h"

// The kernel knobs the aperture shape is made from.
struct ztKernelShape {
  int kernelType;  // KernelTypeENUM
  float kAspectRatio;
  int kNumSides;
  float kCurvature;
  float kRotation;
  float kSphAbb;
  float kSoftness;
  // Read from the kernel image where it lacks a processed channel; none: 0.
  DD::Image::Channel missingKernelChannel;
  DD::Image::ChannelSet processChannels;  // the planes made
};

// Bytes the hero kernel holds at `kernelSize` with `channels` planes.
std::uint64_t heroKernelBytes(int kernelSize, int channels);

// The hero kernel, `start` pixels square: drawn from the shape, or resampled
// from the whole box of `kernelImage` when one is given (never enlarged).
void synthesizeHeroKernel(const ztKernelShape& shape, int start, DD::Image::Iop* kernelImage,
                          ztChannelFloatBuffer& hero);
