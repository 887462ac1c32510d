#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/Box.h"
#include "host/Iop.h"
#include "io/DeepFileReader.h"
#include "io/ImageFileReader.h"
#include "node/RenderMemory.h"

class ztSorvel;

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
  std::uint64_t deepBytesPerSample = 0;
  int deepChannels = 0;
  std::uint64_t deepReadingBytes = 0;  // the file library's buffers while the values are read, once counted
  std::uint64_t rowCacheBytes = 0;     // rows the host keeps of inputs that lend none of their own
  int outputChannels = 0;
  // The node's engines, with the deep file's pixels and samples (0 until
  // the sample counts are read: the header does not tell).
  ztRenderMemoryInputs engines;
};

// The parts of a frame's peak memory and their total.
FrameMemory estimateFrameMemory(const FrameMemoryInputs& inputs);

// The inputs of a node prepared for a frame (validated and its output
// requested) with its file readers, any of them null. Before the pixels are
// read the kernels count at the largest size the knobs allow; once they are
// read (`pixelsRead`), at the size the frame's depths ask for.
FrameMemoryInputs frameMemoryInputs(ztSorvel& node, const std::vector<const ImageFileReader*>& flatReaders,
                                    const DeepFileReader* deep, unsigned threads, bool pixelsRead);

}  // namespace sorvel
