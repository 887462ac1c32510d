#pragma once

#include <string>

#include "host/Iop.h"

// The processed channels a kernel image lacks while no substitute channel is
// set, by name, comma separated: their kernels carry no weight, so those
// channels come out 0. Empty when nothing is missing.
std::string missingKernelChannels(const DD::Image::Iop& kernelImage, const DD::Image::ChannelSet& processed,
                                  DD::Image::Channel substitute);
