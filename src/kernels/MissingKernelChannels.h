#pragma once

#include "host/Iop.h"

// Warns of the processed channels a kernel image lacks while no substitute
// channel is set: their kernels carry no weight, so those channels come out
// 0. One warning, naming the channels and the knob that fixes it.
void warnOfMissingKernelChannels(DD::Image::Op& node, const DD::Image::Iop& kernelImage,
                                 const DD::Image::ChannelSet& processed, DD::Image::Channel substitute);
