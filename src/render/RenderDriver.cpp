#include "render/RenderDriver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

#include "host/Thread.h"
#include "io/FileThreads.h"
#include "support/ParallelFor.h"

namespace sorvel {

using namespace DD::Image;

PlanarImage renderRows(Iop& op, const std::vector<NamedChannel>& channels, unsigned threads, ProgressBar* progress) {
  const Box box = op.info().box();
  PlanarImage image(op.format(), box);
  ChannelSet wanted;
  for (const NamedChannel& c : channels) {
    image.addPlaneToFill(c.channel, c.name, c.type);
    wanted += c.channel;
  }
  if (box.empty() || wanted.empty()) return image;
  parallelFor(box.y(), box.t(), threads, [&](int y) {
    // An input opened from a row splits its work as the render does.
    useThreadsOnThisThread(threads);
    Row row(box.x(), box.r());
    row.get(op, y, box.x(), box.r(), wanted);
    for (std::size_t p = 0; p < channels.size(); ++p)
      std::memcpy(image.row(p, y) + box.x(), row[channels[p].channel] + box.x(), sizeof(float) * box.w());
    if (progress) progress->advance();
  });
  // The frame is complete: what the tree cached for it is not needed again.
  op.close();
  return image;
}

void useThreadsOnThisThread(unsigned threads) { Thread::numCPUs = std::max(threads, 1u); }

void useThreads(unsigned threads) {
  threads = std::max(threads, 1u);
  useThreadsOnThisThread(threads);
  // Frames of a sequence are prepared while another renders: the same
  // count is not set again under the files being read.
  static std::atomic<unsigned> applied{0};
  if (applied.exchange(threads) != threads) useFileThreads(threads);
}

namespace {

void gatherWarnings(const Op& op, std::set<const Op*>& seen, std::vector<std::string>& warnings) {
  if (!seen.insert(&op).second) return;
  for (int i = 0; i < op.inputs(); ++i)
    if (const Op* in = op.node_input(i)) gatherWarnings(*in, seen, warnings);
  for (const std::string& w : op.warnings())
    if (std::find(warnings.begin(), warnings.end(), w) == warnings.end()) warnings.push_back(w);
}

}  // namespace

TreeMessages collectMessages(const Op& root) {
  TreeMessages messages;
  messages.failed = root.firstError();
  if (messages.failed) messages.error = messages.failed->errorMessage();
  std::set<const Op*> seen;
  gatherWarnings(root, seen, messages.warnings);
  return messages;
}

}  // namespace sorvel
