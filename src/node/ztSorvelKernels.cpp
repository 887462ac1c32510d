/*
 * Builds the kernels a defocus spreads pixels with. One hero kernel is made from the knobs or the
 * kernel image; the largest blur in the frame's depths then fixes the kernel size, and worker
 * threads fill the bank from the hero kernel. The order matters: the bank's length follows from
 * kernelSize, and its kernels from heroKernel. Rows read the results without locks, so all of it
 * has to be done before they start.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "host/Thread.h"
#include "kernels/FilterShape.h"
#include "kernels/HeroKernel.h"
#include "kernels/KernelBank.h"
#include "kernels/MissingKernelChannels.h"
#include "kernels/PaddingEstimate.h"
#include "kernels/PaddingWarning.h"
#include "node/KnobNames.h"
#include "node/ztSorvel.h"

using namespace DD::Image;

void ztSorvel::makeHeroKernel(bool useFormat) {
  // The shape view starts from the format's shorter side, 1080 for 1920 x 1080; a defocus starts
  // from the largest kernel allowed.
  const int start = useFormat ? std::min(format().width(), format().height()) : settings.max_kernelsize;
  // Stays null for the other kernel types, even with a kernel image connected, so that an image
  // not in use raises no channel warning.
  Iop* image = settings.kernelType == kKernelInput ? dynamic_cast<Iop*>(node_input(kInputKernel)) : nullptr;
  const ztSorvelSettings& s = settings;
  const ztKernelShape shape{s.kernelType, s.kAspectRatio, s.kNumSides,           s.kCurvature,    s.kRotation,
                            s.kSphAbb,    s.kSoftness,    s.missingKernelChannel, s.processChannels};
  synthesizeHeroKernel(shape, start, image, heroKernel);
  if (image) warnOfMissingKernelChannels(*image);
}

void ztSorvel::warnOfMissingKernelChannels(const Iop& kernelImage) {
  const std::string missing = missingKernelChannels(kernelImage, settings.processChannels, settings.missingKernelChannel);
  if (missing.empty()) return;
  const std::string text = "The kernel image has no " + missing +
                           ": the kernels carry no weight there, so it comes out 0. Set " +
                           ztKnob::missingKernelChannel + " (Missing Kernel Channel) to the kernel channel to use "
                           "instead.";
  // Opening again without a change must not repeat it.
  const std::vector<std::string> said = warnings();
  if (std::find(said.begin(), said.end(), text) == said.end()) warning("%s", text.c_str());
}

void ztSorvel::initialize() {
  const int type = settings.outputType;
  if (type == kFocalDistanceVisualization || type == kFocusMatte) return;
  makeHeroKernel(type == kFilterShape);
  if (type == kFilterShape) return;
  computeOptimalPadding();

  for (ztChannelFloatBuffer& kernel : kernelBank) kernel.clear();
  // Sized before the workers start: they write to their entries in place, and a resize while they
  // run could move the bank under them.
  kernelBank.resize(static_cast<std::size_t>(kernelBankSize(kernelSize)));
  // Never fewer than one worker, or the bank would stay unbuilt.
  const int workers = static_cast<int>(std::max(1u, Thread::numCPUs));
  Thread::spawn(initializeKernelsThreaded, workers, this);
  // Returning earlier would let rows read kernels still being made.
  Thread::wait(this);
}

// Each size is made once, at its first index, and copied to the others of
// its size. Sizes are dealt from the largest down, back and forth across the
// workers, so that each gets a similar share of the work.
void ztSorvel::initializeKernelsThreaded(unsigned index, unsigned count, void* node) {
  auto* self = static_cast<ztSorvel*>(node);
  const int bankSize = static_cast<int>(self->kernelBank.size());
  const int sizes = distinctKernelSizes(bankSize);
  const int workers = static_cast<int>(count), worker = static_cast<int>(index);
  for (int round = 0; round * workers < sizes; ++round) {
    // Seven sizes on three workers: worker 0 takes numbers 0, 5 and 6 from the largest, worker 1
    // takes 1 and 4, worker 2 takes 2 and 3.
    const int fromLargest = round * workers + (round % 2 == 0 ? worker : workers - 1 - worker);
    if (fromLargest >= sizes) continue;
    const ztSameSizeKernels same = kernelsOfSize(sizes - 1 - fromLargest, bankSize);
    self->initializeKernel(same.first);
    // No two workers share a size, so these writes need no lock.
    for (int i = same.first + 1; i < same.end; ++i) self->kernelBank[i] = self->kernelBank[same.first];
  }
}

void ztSorvel::initializeKernel(int i) {
  initializeBankKernel(heroKernel, settings.processChannels, i, kernelBank[i]);
}

void ztSorvel::buildKernel(ztChannelFloatBuffer& kernel, int size, const Channel& z) {
  resampleHeroKernel(heroKernel, z, size, kernel);
}

int ztSorvel::largestBlur() {
  if (largestBlurFound >= 0) return largestBlurFound;
  const int width = format().width(), height = format().height();
  // Set before the early return and the reading, so a format without pixels, or a deep input that
  // is no DeepOp, counts as blur 0 and is not tried again until the value is reset.
  largestBlurFound = 0;
  if (height < 1 || width < 1) return largestBlurFound;
  if (!settings.hasDeepInput)
    largestBlurFound = largestFlatBlur(lens, input0(), settings.depthChannel, width, height);
  else if (auto* deep = dynamic_cast<DeepOp*>(node_input(kInputDeep)))
    largestBlurFound = largestDeepBlur(lens, *deep, width, height);
  return largestBlurFound;
}

// Gives the size without storing it or warning, so a memory estimate can ask for it and leave the
// node's kernels as they are.
int ztSorvel::paddedKernelSize() { return paddingForBlur(largestBlur(), settings.max_kernelsize).kernelSize; }

void ztSorvel::computeOptimalPadding() {
  const int largest = largestBlur();
  const ztPadding padding = paddingForBlur(largest, settings.max_kernelsize);
  if (padding.capped) warning("%s", kernelSizeWarning(largest).c_str());
  kernelSize = padding.kernelSize;
  kernelHalfSize = padding.kernelHalfSize;
}

// Draws heroKernel, which initialize() makes from the format's size for the filter shape output.
void ztSorvel::kernelVisualization(int y, int x, int r, const ChannelSet& channels, Row& out) {
  if (settings.kFieldGrid)
    filterShapeGridRow(heroKernel, fieldBokeh(), format(), settings.processChannels, y, x, r, channels, out);
  else
    filterShapeRow(heroKernel, settings.processChannels, y, x, r, channels, out);
}
