// PLACEHOLDER until the kernels land.
#include "node/ztSorvel.h"
void ztSorvel::computeOptimalPadding() {}
