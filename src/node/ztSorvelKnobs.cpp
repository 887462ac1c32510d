// PLACEHOLDER until the panel lands.
#include "node/ztSorvel.h"
using namespace DD::Image;
const float ztFilmFormats[9][2] = {};
void ztSorvel::knobs(Knob_Closure&) {}
int ztSorvel::knob_changed(Knob* k) { return Iop::knob_changed(k); }
