#include "kernels/HeroKernel.h"

#include <algorithm>
#include <cmath>

#include "kernels/CatmullRom.h"

using namespace DD::Image;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
// What a softness below 0.001 counts as: 1 / 0.001 in single precision.
constexpr float kHardestSoftnessGain = 999.99994f;

// Blade polygon on the squeezed offsets (x, y) with squared radius r2: the
// edge touches the unit circle at the blade corners and dips inward between
// them by (1 - curvature) / blades in squared radius.
float bladeBase(const ztKernelShape& s, float x, float y, float r2) {
  const float segment = 1.0f / static_cast<float>(s.kNumSides);
  float theta = std::atan2(y, x);
  if (theta < 0.0f) theta = theta + kTwoPi;
  const float turns = (s.kRotation * kTwoPi + theta) / kTwoPi;
  const float withinBlade = std::fmod(turns, segment);
  const float b = r2 + std::sin(withinBlade / segment * kPi) * (1.0f - s.kCurvature) * segment;
  return b < 1.0f ? 1.0f - b : 0.0f;
}

// Positive amounts hollow the centre, negative ones darken the rim.
float sphericalLoss(float amount, float disc) {
  if (amount == 0.0f) return 0.0f;
  return std::fabs(amount) * (amount < 0.0f ? 1.0f - disc : disc);
}

// The drawn aperture of diameter 2 * radius at column i, row j.
float apertureValue(const ztKernelShape& s, float radius, float softnessGain, int i, int j) {
  float x = static_cast<float>(i) + 0.5f - radius;
  float y = static_cast<float>(j) + 0.5f - radius;
  if (s.kAspectRatio > 1.0f)
    x *= s.kAspectRatio;
  else if (s.kAspectRatio < 1.0f)
    y *= 1.0f / s.kAspectRatio;
  const float r2 = (x * x + y * y) / (radius * radius);
  const float disc = r2 < 1.0f ? 1.0f - r2 : 0.0f;
  const float base = s.kernelType == kKernelBlades ? bladeBase(s, x, y, r2) : disc;
  const float soft = base * softnessGain < 1.0f ? base * softnessGain : 1.0f;
  const float value = soft - sphericalLoss(s.kSphAbb, disc);
  return std::min(value < 0.0f ? 0.0f : value, 1.0f);
}

// Every processed channel gets the same drawn shape: draw it once, copy it.
void drawAperture(const ztKernelShape& s, ztChannelFloatBuffer& hero) {
  const int n = hero.width;
  const Channel first = s.processChannels.first();
  if (n == 0 || first == Chan_Black) return;
  const float radius = 0.5f * static_cast<float>(n);
  const float softnessGain = s.kSoftness < 0.001f ? kHardestSoftnessGain : 1.0f / s.kSoftness;
  float* shape = hero.plane(first);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) shape[j * n + i] = apertureValue(s, radius, softnessGain, i, j);
  for (Channel z : s.processChannels)
    if (z != first) std::copy_n(shape, hero.count, hero.plane(z));
}

// Fits the whole bounding box of the kernel image onto the hero kernel; the
// steps are fractional so a non-square image is squeezed, never cropped.
void sampleKernelImage(const ztKernelShape& s, Iop& image, ztChannelFloatBuffer& hero) {
  const int n = hero.width;
  const int kx = image.x(), ky = image.y();
  const int kw = image.r() - kx, kh = image.t() - ky;
  const float sx = static_cast<float>(kw) / static_cast<float>(n);
  const float sy = static_cast<float>(kh) / static_cast<float>(n);
  for (Channel z : s.processChannels) {
    const bool substitute = s.missingKernelChannel != Chan_Black && !image.channels().contains(z);
    const Channel source = substitute ? s.missingKernelChannel : z;
    // A NaN or an infinity would poison the whole kernel's sum; it is no light.
    auto pixel = [&](int column, int row) {
      const float value = image.at(column + kx, row + ky, source);
      return std::isfinite(value) ? value : 0.0f;
    };
    float* plane = hero.plane(z);
    for (int j = 0; j < n; ++j) {
      const float py = (static_cast<float>(j) + 0.5f) * sy;
      const int iy = static_cast<int>(py);
      const float fy = py - static_cast<float>(iy);
      for (int i = 0; i < n; ++i) {
        const float px = (static_cast<float>(i) + 0.5f) * sx;
        const int ix = static_cast<int>(px);
        const float fx = px - static_cast<float>(ix);
        plane[j * n + i] = kernelWeight(catmullRomBicubic(ix, iy, fx, fy, kw, kh, pixel));
      }
    }
  }
}

}  // namespace

std::uint64_t heroKernelBytes(int kernelSize, int channels) {
  return static_cast<std::uint64_t>(kernelSize) * static_cast<std::uint64_t>(kernelSize) *
         static_cast<std::uint64_t>(channels) * sizeof(float);
}

void synthesizeHeroKernel(const ztKernelShape& shape, int start, Iop* kernelImage, ztChannelFloatBuffer& hero) {
  if (!kernelImage) {
    hero.resize(start, shape.processChannels);
    drawAperture(shape, hero);
    return;
  }
  // A kernel image is never enlarged.
  const int n = std::min({start, kernelImage->r() - kernelImage->x(), kernelImage->t() - kernelImage->y()});
  hero.resize(n, shape.processChannels);
  // Each pixel is read 16 times per channel; keep the image's rows cached.
  Interest interest(*kernelImage, shape.processChannels + ChannelSet(shape.missingKernelChannel), false, nullptr, 1.0);
  if (hero.width > 0) sampleKernelImage(shape, *kernelImage, hero);
}
