#include "kernels/MissingKernelChannels.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace DD::Image;

void warnOfMissingKernelChannels(Op& node, const Iop& kernelImage, const ChannelSet& processed, Channel substitute) {
  if (substitute != Chan_Black) return;
  std::string missing;
  for (Channel z : processed)
    if (!kernelImage.channels().contains(z)) missing += (missing.empty() ? "" : ", ") + getName(z);
  if (missing.empty()) return;
  const std::string text = "The kernel image has no " + missing +
                           ": the kernels carry no weight there, so it comes out 0. Set missingKernelChannel "
                           "(Missing Kernel Channel) to the kernel channel to use instead.";
  // Opening again without a change must not repeat it.
  const std::vector<std::string> said = node.warnings();
  if (std::find(said.begin(), said.end(), text) == said.end()) node.warning("%s", text.c_str());
}
