// PLACEHOLDER until the kernels land.
#include "node/ztSorvel.h"
using namespace DD::Image;
void ztSorvel::makeHeroKernel(bool) {}
