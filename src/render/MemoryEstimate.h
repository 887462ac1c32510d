#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Box.h"
#include "host/Iop.h"
#include "io/DeepFileReader.h"
#include "io/ImageFileReader.h"

namespace sorvel {

// What a frame's render will hold in memory at most, told apart by what it is
// for ("input planes of 'shot.exr'", "kernel bank", ...), biggest first.
struct MemoryPart {
  std::string what;
  std::uint64_t bytes = 0;
};
// The total counts the parts held through the whole frame (inputs, kernels,
// output) and the larger of those held only while the files are read and
// those held only while the frame is rendered and written, which never
// overlap.
struct FrameMemory {
  std::uint64_t total = 0;
  std::vector<MemoryPart> parts;
};

// What the estimate is made from: file headers and the node's knobs, known
// before any pixel is read or any kernel built.
struct FrameMemoryInputs {
  struct FlatRead {
    std::string path;
    FlatReadBytes bytes;
  };
  std::vector<FlatRead> flatReads;
  std::string deepPath;  // empty: no deep input
  std::uint64_t deepPixels = 0, deepBytesPerSample = 0;
  int deepChannels = 0;
  std::uint64_t deepSamples = 0;  // 0 until the sample counts are read: the header does not tell
  std::uint64_t deepReadingBytes = 0;  // the file library's buffers while the values are read, once counted
  std::uint64_t rowCacheBytes = 0;  // rows the host keeps of inputs that lend none of their own

  DD::Image::Box output;  // the node's box
  int outputChannels = 0;
  bool defocuses = false;  // the output spreads pixels over kernels
  int kernelSize = 0;      // the largest the knobs allow
  int spreadChannels = 0;
  int kernelGroups = 1;  // of channels sharing kernel planes, at most
  bool chromatic = false;
  bool revealBackground = false;
  bool fieldClipping = false;  // cat's eyes: the kernels' row sums, a disc and each group's weights per pixel
  int slices = 1;
  int deepRegions = 0;  // deep spread tables, one per region of samples spread
  unsigned threads = 1;
};

// The parts of a frame's peak memory and their total.
FrameMemory estimateFrameMemory(const FrameMemoryInputs& inputs);

// The inputs of a node prepared for a frame (validated and its output
// requested) with its file readers, any of them null. Before the pixels are
// read the kernels count at the largest size the knobs allow; once they are
// read (`pixelsRead`), at the size the frame's depths ask for.
FrameMemoryInputs frameMemoryInputs(DD::Image::Iop& node, const std::vector<const ImageFileReader*>& flatReaders,
                                    const DeepFileReader* deep, unsigned threads, bool pixelsRead);

}  // namespace sorvel
