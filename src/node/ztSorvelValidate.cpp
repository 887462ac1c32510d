// PLACEHOLDER until validation lands.
#include "node/ztSorvel.h"
using namespace DD::Image;
void ztSorvel::_validate(bool) { copy_info(); }
void ztSorvel::_request(int, int, int, int, const ChannelSet&, int) {}
void ztSorvel::_open() {}
