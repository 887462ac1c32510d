// PLACEHOLDER until the visualization lands.
#include "node/ztSorvel.h"
using namespace DD::Image;
void ztSorvel::depthVisualization(int, int, int, const ChannelSet&, Row&) {}
void ztSorvel::getPassValue(const float&, const int&, Channel, float*) {}
