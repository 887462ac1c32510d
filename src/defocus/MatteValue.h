#pragma once

#include "defocus/DefocusSetup.h"
#include "host/Row.h"

// A matte's value at column x of the matte row; 1 when the matte is not used.
inline float matteValue(const ztMatte& matte, const DD::Image::Row& mattes, int x) {
  return matte.used ? mattes[matte.channel][x] : 1.0f;
}
