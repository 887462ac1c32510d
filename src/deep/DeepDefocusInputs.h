#pragma once

#include "host/DeepOp.h"
#include "host/Iop.h"

// The deep defocus's inputs: the flat image (channels the samples lack), the
// mattes (null when not connected) and the deep image (null when none).
struct ztDeepDefocusInputs {
  DD::Image::Iop* image = nullptr;
  DD::Image::Iop* mattes = nullptr;
  DD::Image::DeepOp* deep = nullptr;
};
