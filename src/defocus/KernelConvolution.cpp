// PLACEHOLDER until the defocus lands.
#include "node/ztSorvel.h"
using namespace DD::Image;
void ztSorvel::convole(const int&, const int&, const int&, const int&, const int&, const int&, const int&,
                       const float&, const unsigned long&, const float&, float*, std::vector<std::vector<float*>>&,
                       std::vector<std::vector<float*>>&, const ChannelSet&, float&, float&) {}
