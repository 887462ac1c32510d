#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Box.h"

class ztSorvel;

// What the node's engines hold for a frame depends on: its knobs and the
// frame's size, known before any kernel is built.
struct ztRenderMemoryInputs {
  DD::Image::Box output;   // the node's box
  bool defocuses = false;  // the output spreads pixels over kernels
  int kernelSize = 0;
  int spreadChannels = 0;
  int kernelGroups = 1;  // of channels sharing kernel planes, at most
  bool chromatic = false;
  bool revealBackground = false;
  bool fieldClipping = false;  // cat's eyes: the kernels' row sums, a disc and each group's weights per pixel
  bool breathing = false;      // focus breathing: its shift per pixel
  int slices = 1;
  int deepRegions = 0;  // deep spread tables, one per region of samples spread; 0 without deep input
  std::uint64_t deepPixels = 0, deepSamples = 0;
  unsigned threads = 1;
};

// One part: held through the whole frame, or only from the first row to the
// output written.
struct ztRenderMemoryPart {
  std::string what;
  std::uint64_t bytes = 0;
  bool wholeFrame = false;
};

// The node's inputs for a frame on `threads` threads; the kernels at the
// largest size the knobs allow, or once the depths are read
// (`kernelsKnown`) at the size they ask for.
ztRenderMemoryInputs renderMemoryInputs(ztSorvel& node, unsigned threads, bool kernelsKnown);

// Kernels, spread tables, accumulators and blocks in flight, each as the
// engine that holds it counts it.
std::vector<ztRenderMemoryPart> renderMemoryParts(const ztRenderMemoryInputs& in);
