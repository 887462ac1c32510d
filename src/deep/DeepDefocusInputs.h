#pragma once

#include "defocus/DefocusInputs.h"
#include "host/DeepOp.h"

// The deep defocus's inputs: the flat ones, whose image supplies the channels
// the samples lack, and the deep image (null when input 3 holds no deep
// operator).
struct ztDeepDefocusInputs : ztDefocusInputs {
  DD::Image::DeepOp* deep = nullptr;
};
