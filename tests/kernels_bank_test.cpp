/*
 * Tests how a blur size picks kernels and how the bank of kernels is built from one large hero
 * kernel. The selection tests call plain functions. The bank tests share a fixture: they change
 * node.settings first, then call open(), which reconnects the depth image and prepares the node,
 * and finally read node.kernelBank. plainBankKernel is a slow, direct second implementation that
 * the last test holds the bank against, bit for bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "TestOps.h"
#include "host/Thread.h"
#include "kernels/CatmullRom.h"
#include "kernels/KernelBank.h"
#include "kernels/KernelSelection.h"
#include "kernels/WeightlessKernel.h"

using namespace DD::Image;
using testops::TestImage;

namespace {

// Adds in plane order and in float. plainBankKernel divides by this sum, so another order or a
// double total could change the last bits and break the exact comparison.
float planeSum(const ztChannelFloatBuffer& kernel, Channel z) {
  const std::vector<float>& plane = kernel.channels[z];
  return std::accumulate(plane.begin(), plane.end(), 0.0f);
}

// A node opened for "Defocused Image" on a depth image far behind the focus,
// so the largest blur, and with it the bank, is `multiplier`.
class KernelBank : public testing::Test {
 protected:
  // Other settings have to be in place before this call, because they are written straight into
  // node.settings and take effect when the node is prepared again.
  void open(float multiplier) {
    node.settings.focalPlane = 100.0f;
    node.settings.focusRegionSize = 1.0f;
    node.settings.multiplier = multiplier;
    node.connect(0, &depth);  // and so invalidates the node
    testops::prepare(node, Box(0, 0, 8, 8), Mask_RGBA);
  }

  // Declared before the node, so it is destroyed after it and the node's input outlives the node.
  TestImage depth{Format(8, 8), {Chan_Red, Chan_Z}, testops::constant({{Chan_Z, 1000.0f}})};
  ztSorvel node{nullptr};
};

// Bank kernel i as plainly as it is defined: every pixel of every channel a
// bicubic read of the hero cut at 0 (empty where its first neighbour row or
// column would be clamped), then all channels scaled by the largest sum.
ztChannelFloatBuffer plainBankKernel(const ztChannelFloatBuffer& hero, const ChannelSet& channels, int i) {
  const int size = kernelSizeForIndex(i), hw = hero.width, hh = hero.height;
  ztChannelFloatBuffer kernel;
  kernel.resize(size, channels);
  // Hero pixels per kernel pixel: 16 / 13 = 1.23 for a kernel 13 across from a hero of 16, below 1
  // when the kernel is the larger.
  const float sx = static_cast<float>(hw) / static_cast<float>(size);
  const float sy = static_cast<float>(hh) / static_cast<float>(size);
  float largest = 0.0f;
  for (Channel z : channels) {
    auto pixel = [&](int column, int row) { return hero.plane(z)[row * hw + column]; };
    for (int j = 0; j < size; ++j)
      for (int c = 0; c < size; ++c) {
        // The whole part is computed in double and the fraction below in float. Using one
        // precision for both could shift a result by a bit, and the comparison allows none.
        const int iy = static_cast<int>((j + 0.5) * static_cast<double>(sy));
        const int ix = static_cast<int>((c + 0.5) * static_cast<double>(sx));
        const float fy = (static_cast<float>(j) + 0.5f) * sy - static_cast<float>(iy);
        const float fx = (static_cast<float>(c) + 0.5f) * sx - static_cast<float>(ix);
        // Index 0 is refused because the bicubic read also needs the neighbour before it. At a
        // step of 1.23 the first column reads at 0.5 * 1.23 = 0.62, index 0, and stays empty; the
        // next reads at 1.85, index 1.
        const bool usable = 0 < iy && iy < hh && 0 < ix && ix < hw;
        kernel.plane(z)[j * size + c] = usable ? kernelWeight(catmullRomBicubic(ix, iy, fx, fy, hw, hh, pixel)) : 0.0f;
      }
    // One scale for all channels, taken from the heaviest, keeps their proportions and so the
    // kernel's colour.
    largest = std::max(largest, planeSum(kernel, z));
  }
  // With no weight in any channel there is no sum to divide by, so spreadOntoItself takes over and
  // the scaling is skipped.
  if (hasNoWeight(largest)) {
    spreadOntoItself(kernel, channels);
    return kernel;
  }
  // Sums of 2 and 1 become 1 and 0.5. Planes that sum to zero are left alone. Multiplying by the
  // reciprocal is not the same as dividing by the sum: the two can round differently.
  for (Channel z : channels)
    if (planeSum(kernel, z) > 0.0f)
      for (float& v : kernel.channels[z]) v *= 1.0f / largest;
  return kernel;
}

}  // namespace

TEST(KernelSelection, SizeOfEachIndex) {
  // The first three indices share size 1. From there an odd index is its own size and an even one
  // takes the size below it, so 7 and 8 both give 7.
  const int sizes[] = {1, 1, 1, 3, 3, 5, 5, 7, 7};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(kernelSizeForIndex(i), sizes[i]) << i;
}

TEST(KernelSelection, BlendsTheOddSizesAroundTheBlur) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float blur, weight;
    std::vector<std::pair<int, float>> passes;
  };
  const int bankSize = 15;
  // The two passes are the kernels whose odd sizes enclose the blur, weighted by closeness. Blur
  // 3.5 lies a quarter of the way from 3 to 5, giving 0.75 and 0.25; a weight of 0.5 halves both.
  // An odd blur needs one pass. At 14 the upper index would leave the bank of 15, so both passes
  // use the last kernel. Larger, negative and NaN blurs take that kernel whole, and a weight of
  // zero or less selects nothing.
  const Case cases[] = {
      {1.0f, 1.0f, {{1, 1.0f}}},
      {2.0f, 1.0f, {{2, 0.5f}, {4, 0.5f}}},
      {3.5f, 1.0f, {{3, 0.75f}, {5, 0.25f}}},
      {4.5f, 1.0f, {{4, 0.25f}, {6, 0.75f}}},
      {3.5f, 0.5f, {{3, 0.375f}, {5, 0.125f}}},
      {13.0f, 1.0f, {{13, 1.0f}}},
      {14.0f, 1.0f, {{14, 0.5f}, {14, 0.5f}}},
      {15.0f, 1.0f, {{14, 1.0f}}},
      {1e30f, 1.0f, {{14, 1.0f}}},
      {-2.0f, 1.0f, {{14, 1.0f}}},
      {nan, 1.0f, {{14, 1.0f}}},
      {3.5f, 0.0f, {}},
      {3.5f, -1.0f, {}},
  };
  for (const Case& c : cases) {
    const ztKernelPasses chosen = selectKernels(c.blur, c.weight, bankSize);
    // Asserted, not just expected, because the loop below indexes c.passes by the chosen count.
    ASSERT_EQ(chosen.count, static_cast<int>(c.passes.size())) << "blur " << c.blur << " weight " << c.weight;
    for (int k = 0; k < chosen.count; ++k) {
      EXPECT_EQ(chosen.pass[k].index, c.passes[k].first) << "blur " << c.blur << " pass " << k;
      EXPECT_FLOAT_EQ(chosen.pass[k].weight, c.passes[k].second) << "blur " << c.blur << " pass " << k;
    }
  }
}

TEST_F(KernelBank, HoldsEveryOddSizeUpToTheLargestBlur) {
  open(10.0f);
  ASSERT_EQ(node.kernelSize, 10);
  // The bank reaches a little past the blur: index 14 is 13 across for a largest blur of 10.
  ASSERT_EQ(node.kernelBank.size(), 15u);
  for (int i = 0; i < 15; ++i) {
    const ztChannelFloatBuffer& kernel = node.kernelBank[i];
    const int size = i < 3 ? 1 : (i % 2 ? i : i - 1);
    EXPECT_EQ(kernel.width, size) << i;
    EXPECT_EQ(kernel.height, size) << i;
    EXPECT_EQ(kernel.half, size / 2) << i;
    EXPECT_EQ(kernel.count, static_cast<std::uint64_t>(size * size)) << i;
    // There is a slot for each channel of the host, used or not, so a Channel can index the list
    // directly. Unused ones, such as depth here, stay empty.
    ASSERT_EQ(kernel.channels.size(), static_cast<size_t>(kChannelCount));
    for (Channel z : Mask_RGBA) {
      EXPECT_EQ(kernel.channels[z].size(), kernel.count);
      EXPECT_NEAR(planeSum(kernel, z), 1.0f, 1e-5f) << "kernel " << i << " channel " << z;
    }
    EXPECT_TRUE(kernel.channels[Chan_Z].empty());
  }
  EXPECT_EQ(node.kernelBank[14].width, 13);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(node.kernelBank[i].plane(Chan_Alpha)[0], 1.0f) << "1x1 kernel " << i;
}

// Kernels at least half the hero size step below 2 hero pixels and leave
// their first row and column empty.
TEST_F(KernelBank, LargeKernelsLeaveTheirFirstRowAndColumnEmpty) {
  node.settings.max_kernelsize = 16;
  node.settings.kSoftness = 1.0f;
  open(16.0f);
  // The first sample lies half a step in: 0.5 * 16 / 13 = 0.62 falls on hero index 0 and is
  // dropped, while 0.5 * 16 / 7 = 1.14 falls on index 1 and is kept.
  const ztChannelFloatBuffer& large = node.kernelBank[13];  // 13 x 13 from 16 x 16
  const ztChannelFloatBuffer& small = node.kernelBank[7];   // 7 x 7, step above 2
  const float* l = large.plane(Chan_Red);
  for (int k = 0; k < 13; ++k) {
    EXPECT_EQ(l[k], 0.0f) << "row 0, column " << k;
    EXPECT_EQ(l[k * 13], 0.0f) << "column 0, row " << k;
  }
  // The centre has weight, so the zeros above are not those of an empty kernel.
  EXPECT_GT(l[6 * 13 + 6], 0.0f);
  EXPECT_GT(small.plane(Chan_Red)[3 * 7 + 1], 0.0f);
}

TEST_F(KernelBank, ColouredKernelKeepsItsColour) {
  // Red is twice green inside the disc and blue is zero throughout. Scaled by the red sum, the
  // planes must add up to 1, 0.5 and 0.
  TestImage image(Format(32, 32), Mask_RGB, [](Channel z, int x, int y) {
    const float dx = x - 15.5f, dy = y - 15.5f;
    const float shape = dx * dx + dy * dy < 200.0f ? 1.0f : 0.0f;
    return z == Chan_Red ? 2.0f * shape : z == Chan_Green ? shape : 0.0f;
  });
  image.validate(true);
  node.connect(1, &image);
  node.settings.kernelType = kKernelInput;
  node.settings.sorvelChannels = Mask_RGB;
  open(9.0f);
  ASSERT_EQ(node.kernelBank.size(), 14u);
  for (int i = 0; i < 14; ++i) {
    EXPECT_NEAR(planeSum(node.kernelBank[i], Chan_Red), 1.0f, 1e-5f) << i;
    EXPECT_NEAR(planeSum(node.kernelBank[i], Chan_Green), 0.5f, 1e-5f) << i;
    EXPECT_EQ(planeSum(node.kernelBank[i], Chan_Blue), 0.0f) << "an empty plane stays as it is";
  }
}

TEST_F(KernelBank, SameBankOnOneThreadAndOnMany) {
  node.settings.kernelType = kKernelBlades;
  node.settings.kAspectRatio = 1.3f;
  node.settings.kRotation = 0.15f;
  node.settings.max_kernelsize = 64;
  std::vector<ztChannelFloatBuffer> alone, together;
  {
    const testops::ProcessorCount one(1);
    open(40.0f);
    // Copied, since opening the node again replaces its bank.
    alone = node.kernelBank;
  }
  {
    const testops::ProcessorCount many(8);
    open(40.0f);
    together = node.kernelBank;
  }
  // Building again from unchanged settings must neither add to the bank nor alter it.
  node.initialize();  // opened again without a change
  ASSERT_EQ(alone.size(), 45u);
  ASSERT_EQ(together.size(), alone.size());
  ASSERT_EQ(node.kernelBank.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(together[i].channels, alone[i].channels) << "kernel " << i;
    EXPECT_EQ(node.kernelBank[i].channels, alone[i].channels) << "kernel " << i << " after reopening";
  }
}

TEST_F(KernelBank, HoldsTheBytesItsEstimateSays) {
  for (float blur : {1.0f, 12.0f, 64.0f}) {
    open(blur);
    node.initialize();
    std::uint64_t held = 0;
    for (const ztChannelFloatBuffer& kernel : node.kernelBank) {
      // Counts the plane list's own slots as well as the floats, as the estimate does. Empty
      // planes therefore still cost their slot.
      held += kernel.channels.size() * sizeof(std::vector<float>);
      for (const auto& plane : kernel.channels) held += plane.size() * sizeof(float);
    }
    EXPECT_EQ(held, kernelBankBytes(node.kernelSize, static_cast<int>(node.settings.processChannels.size()))) << blur;
  }
}

TEST_F(KernelBank, VisualizationsBuildNoKernels) {
  for (int type : {kFocalDistanceVisualization, kFocusMatte, kFilterShape}) {
    node.settings.outputType = type;
    open(10.0f);
    EXPECT_TRUE(node.kernelBank.empty()) << "output type " << type;
    // The filter shape shows the hero itself, so it is still made, at the 8 pixels of the frame
    // and not at the blur of 10. The other two outputs need no kernel at all.
    EXPECT_EQ(node.heroKernel.width, type == kFilterShape ? 8 : 0) << "output type " << type;
  }
}

// The bank makes each size once, copies planes whose hero planes are equal
// and interpolates each hero column once per kernel row: every kernel must
// still be the plain resampling, bit for bit, shrunk and enlarged, drawn and
// read from kernel images (coloured, lopsided, partly equal channels, one
// that carries no weight), on one thread and on many.
TEST_F(KernelBank, EveryKernelIsThePlainResampling) {
  // Rows above 5 are empty, and red also fills the two left columns that the other channels leave
  // at zero, so red differs from three planes that are equal.
  auto lopsided = [](Channel z, int x, int y) {
    return y > 5 ? 0.0f : (z == Chan_Red || x > 1) ? 0.2f + 0.1f * x + 0.01f * y : 0.0f;
  };
  // Red, blue and alpha are equal and can be copied from one another; green must be computed
  // separately.
  auto greenApart = [](Channel z, int x, int y) {
    const float ring = std::fabs(std::hypot(x - 9.5f, y - 9.5f) - 6.0f) < 2.0f ? 1.0f : 0.1f;
    return z == Chan_Green ? ring * (0.5f + 0.02f * x) : ring;
  };
  auto withNaN = [](Channel, int x, int y) { return x == 3 && y == 2 ? NAN : 1.0f; };
  // Hard steps make a bicubic curve swing below zero beside the edge, which puts the cut at 0 to
  // work.
  auto hardLetter = [](Channel, int x, int y) { return x < 3 || (y > 8 && x < 9) || (y > 4 && y < 7 && x < 7) ? 1.0f : 0.0f; };
  // Every value is below zero, so the cut leaves nothing and the weightless path is taken.
  auto negative = [](Channel, int x, int) { return -0.5f - 0.1f * x; };
  struct Case {
    const char* name;
    int kernelType;
    int maxSize;
    float blur;
    Format imageFormat;
    testops::PixelValue image;
  };
  // A null image marks a shape the node draws itself; nothing is connected to input 1 for it.
  const Case cases[] = {
      {"blades shrunk and enlarged", kKernelBlades, 64, 64.0f, Format(1, 1), nullptr},
      {"disc of odd size", kKernelCircular, 33, 33.0f, Format(1, 1), nullptr},
      {"lopsided image", kKernelInput, 40, 40.0f, Format(7, 9), lopsided},
      {"green apart", kKernelInput, 30, 27.0f, Format(20, 20), greenApart},
      {"image with a NaN", kKernelInput, 12, 12.0f, Format(6, 5), withNaN},
      {"hard-edged letter", kKernelInput, 48, 45.0f, Format(12, 12), hardLetter},
      {"weightless image", kKernelInput, 12, 12.0f, Format(6, 5), negative},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TestImage> image;
    if (c.image) {
      image = std::make_unique<TestImage>(c.imageFormat, Mask_RGBA, c.image);
      image->validate(true);
      node.connect(1, image.get());
    }
    node.settings.kernelType = c.kernelType;
    node.settings.kAspectRatio = 1.3f;
    node.settings.kRotation = 0.15f;
    node.settings.kCurvature = 0.3f;
    node.settings.kSoftness = 0.2f;
    node.settings.max_kernelsize = c.maxSize;
    for (unsigned threads : {1u, 7u}) {
      const testops::ProcessorCount processors(threads);
      open(c.blur);
      ASSERT_EQ(node.kernelBank.size(), static_cast<size_t>(kernelBankSize(node.kernelSize))) << c.name;
      for (size_t i = 0; i < node.kernelBank.size(); ++i) {
        // Built from the hero of the same open() call, so a difference can come just from the
        // resampling and scaling.
        const ztChannelFloatBuffer plain = plainBankKernel(node.heroKernel, node.settings.processChannels, i);
        ASSERT_EQ(node.kernelBank[i].width, plain.width) << c.name << ", kernel " << i;
        for (Channel z : Mask_RGBA) {
          // Compares bytes, so even the sign of a zero counts. The width was asserted first, which
          // makes plain.count the right length for both planes.
          ASSERT_EQ(0, std::memcmp(node.kernelBank[i].plane(z), plain.plane(z), sizeof(float) * plain.count))
              << c.name << ", kernel " << i << ", channel " << z << ", " << threads << " threads";
          const float* plane = node.kernelBank[i].plane(z);
          ASSERT_GE(*std::min_element(plane, plane + plain.count), 0.0f) << c.name << ", kernel " << i;
        }
      }
    }
    // Disconnected before `image` is freed at the end of this round, so the node keeps no pointer
    // to it and the next case starts without a kernel image.
    node.connect(1, nullptr);
  }
}
