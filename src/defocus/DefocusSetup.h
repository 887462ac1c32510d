#pragma once

#include <span>

#include "defocus/ScatterIsa.h"
#include "host/Box.h"
#include "host/Channel.h"
#include "host/ChannelSet.h"
#include "kernels/FieldClip.h"
#include "kernels/ztChannelFloatBuffer.h"
#include "lens/ztLens.h"

class ztScratchPool;

// Lens bloom knobs.
struct ztBloom {
  float level = 0.0f;
  float curvature = 2.0f;  // exponent of the radial term
  float threshold = 0.7f;
};

// Chromatic aberration knobs: the amount and the red, green, blue offsets.
struct ztChromaticAberration {
  float amount = 0.0f;
  float offsets[3] = {0.6f, 1.0f, 1.0f};
};

// A matte of the Mattes input: whether it is read, and its channel.
struct ztMatte {
  bool used = false;
  DD::Image::Channel channel = DD::Image::Chan_Black;
};

// How the background that nearer slices hide is made up: mirrored across
// the edge, extended straight from the nearest edge pixel, or pulled and
// pushed from the visible surface (a smooth continuation).
enum class ztHiddenFill { Mirror, NearestEdge, PullPush };

// What a defocus of one frame reads, flat or deep, fixed from opening until
// the next validation. The bank, the slice depths and the scratch pool are
// views of storage the node owns.
struct ztDefocusSetup {
  ztLens lens;
  std::span<const ztChannelFloatBuffer> kernelBank;
  std::span<const float> sliceDepths;  // ascending corrective slice boundaries
  int slices = 1;                      // corrective slices, at least 1
  int focusOutput = kFocusBoth;
  int outputType = kDefocusedImage;
  ztMatte bloomMatte, defocusMatte, chromaticMatte;
  DD::Image::ChannelSet matteChannels;  // what is read of the Mattes input
  ztBloom bloom;
  ztChromaticAberration chromatic;
  DD::Image::ChannelSet processChannels;
  int kernelSize = 256;     // the largest blur; also that of an infinitely far depth
  int kernelHalfSize = 128;  // how far a source pixel reaches, in rows and columns
  DD::Image::Format format;
  DD::Image::Channel depthChannel = DD::Image::Chan_Z;
  bool revealBackground = false;  // extend each slice into the band nearer slices hide
  ztHiddenFill hiddenFill = ztHiddenFill::Mirror;
  bool splitMixedPixels = false;  // silhouette pixels spread as a near and a far part
  ztFieldBokeh field;
  ztScatterIsa scatterIsa = ztScatterIsa::Widest;
  ztScratchPool* scratch = nullptr;  // where blocks keep their working room; none: room of their own
};
