#pragma once

#include <string>
#include <vector>

#include "host/Iop.h"
#include "io/PlanarImage.h"
#include "render/ProgressBar.h"

namespace sorvel {

// An output channel, the name it is written under and the type its input
// stored it as.
struct NamedChannel {
  DD::Image::Channel channel;
  std::string name;
  SampleType type = SampleType::Float;
};

// Every row of the operator's bounding box for `channels`, computed on
// `threads` threads. The operator must be validated and requested. Each row is
// computed independently into its own place, so the image is the same bit for
// bit whatever the thread count. Closes the tree afterwards, freeing the row
// caches the frame filled.
PlanarImage renderRows(DD::Image::Iop& op, const std::vector<NamedChannel>& channels, unsigned threads,
                       ProgressBar* progress = nullptr);

// Sets the thread count of the render this thread works for: the host's
// processor count, which is each thread's own (Thread::numCPUs), so renders
// at once in one process keep theirs.
void useThreadsOnThisThread(unsigned threads);
// That, and the file libraries' thread pools, which are the process's:
// renders at once share the count set last (no pixel depends on it).
void useThreads(unsigned threads);

// The first error of the tree under `root` (empty when none) and every
// warning of its operators, each once, upstream operators first.
struct TreeMessages {
  std::string error;
  const DD::Image::Op* failed = nullptr;  // the operator whose error it is
  std::vector<std::string> warnings;
};
TreeMessages collectMessages(const DD::Image::Op& root);

}  // namespace sorvel
