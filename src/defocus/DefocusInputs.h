#pragma once

#include "host/Iop.h"

// The flat defocus's inputs: the image with its depth, and the mattes (null
// when not connected).
struct ztDefocusInputs {
  DD::Image::Iop* image = nullptr;
  DD::Image::Iop* mattes = nullptr;
};
