// PLACEHOLDER until the row engine lands.
#include "node/ztSorvel.h"
using namespace DD::Image;
void ztSorvel::engine(int, int, int, const ChannelSet&, Row&) {}
