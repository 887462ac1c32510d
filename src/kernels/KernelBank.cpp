// PLACEHOLDER until the kernels land.
#include "node/ztSorvel.h"
using namespace DD::Image;
void ztSorvel::initialize() {}
void ztSorvel::initializeKernelsThreaded(unsigned, unsigned, void*) {}
void ztSorvel::initializeKernel(int) {}
void ztSorvel::buildKernel(ztChannelFloatBuffer&, int, const Channel&) {}
