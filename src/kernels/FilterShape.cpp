// PLACEHOLDER until the kernels land.
#include "node/ztSorvel.h"
using namespace DD::Image;
void ztSorvel::kernelVisualization(int, int, int, const ChannelSet&, Row&) {}
