/*
 * Joins the absent names in the set's order; a substitute other than Chan_Black leaves the list
 * empty at once.
 */
#include "kernels/MissingKernelChannels.h"

using namespace DD::Image;

std::string missingKernelChannels(const Iop& kernelImage, const ChannelSet& processed, Channel substitute) {
  std::string missing;
  if (substitute != Chan_Black) return missing;
  for (Channel z : processed)
    if (!kernelImage.channels().contains(z)) missing += (missing.empty() ? "" : ", ") + getName(z);
  return missing;
}
