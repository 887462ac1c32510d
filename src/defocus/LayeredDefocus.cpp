// PLACEHOLDER until the defocus lands.
#include "node/ztSorvel.h"
using namespace DD::Image;
void ztSorvel::defocus(int, int, int, const ChannelSet&, Row&) {}
