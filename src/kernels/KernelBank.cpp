#include "kernels/KernelBank.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernels/CatmullRom.h"
#include "kernels/KernelSelection.h"
#include "kernels/WeightlessKernel.h"

using namespace DD::Image;

namespace {

// Where output column or row k of a resampling with this step reads the hero:
// the source index formed in double precision, its fraction in single.
struct Tap {
  int index;
  float fraction;
};

Tap tapFor(int k, float step) {
  const int index = static_cast<int>((k + 0.5) * static_cast<double>(step));
  return {index, (static_cast<float>(k) + 0.5f) * step - static_cast<float>(index)};
}

// The bicubic interpolates down each of its four columns first, and every
// output pixel of a kernel row reads the same four hero rows at the same
// fraction: each hero column is interpolated once per kernel row instead of
// once per pixel reading it, with the same operations on the same values.
void interpolateDown(const float* hero, int width, int height, Tap row, float* across) {
  const float* rows[4];
  for (int k = 0; k < 4; ++k)
    rows[k] = hero + static_cast<std::size_t>(std::clamp(row.index - 1 + k, 0, height - 1)) * width;
  for (int c = 0; c < width; ++c) across[c] = catmullRom(rows[0][c], rows[1][c], rows[2][c], rows[3][c], row.fraction);
}

float interpolateAcross(const float* across, int width, Tap column) {
  const int c = column.index;
  return kernelWeight(catmullRom(across[c - 1], across[c], across[std::min(c + 1, width - 1)],
                                 across[std::min(c + 2, width - 1)], column.fraction));
}

// An earlier channel of `channels` whose hero plane holds the same bits as
// z's, so its resampled plane is z's too; Chan_Black when there is none.
Channel heroTwin(const ztChannelFloatBuffer& hero, const ChannelSet& channels, Channel z) {
  for (Channel earlier : channels) {
    if (earlier == z) break;
    if (std::memcmp(hero.plane(earlier), hero.plane(z), sizeof(float) * hero.count) == 0) return earlier;
  }
  return Chan_Black;
}

}  // namespace

std::uint64_t kernelBankBytes(int kernelSize, int channels) {
  std::uint64_t bytes = 0;
  for (int i = 0; i < kernelBankSize(kernelSize); ++i) {
    const auto size = static_cast<std::uint64_t>(kernelSizeForIndex(i));
    bytes +=
        kChannelCount * sizeof(std::vector<float>) + size * size * static_cast<std::uint64_t>(channels) * sizeof(float);
  }
  return bytes;
}

int distinctKernelSizes(int bankSize) { return bankSize > 0 ? (kernelSizeForIndex(bankSize - 1) + 1) / 2 : 0; }

ztSameSizeKernels kernelsOfSize(int sizeNumber, int bankSize) {
  const int first = sizeNumber == 0 ? 0 : 2 * sizeNumber + 1;
  return {first, std::min(2 * sizeNumber + 3, bankSize)};
}

void initializeBankKernel(const ztChannelFloatBuffer& hero, const ChannelSet& channels, int i,
                          ztChannelFloatBuffer& kernel) {
  const int size = kernelSizeForIndex(i);
  kernel.resize(size, channels);

  float sums[kChannelCount] = {};
  float largest = 0.0f;
  for (Channel z : channels) {
    const Channel twin = heroTwin(hero, channels, z);
    if (twin != Chan_Black) {
      std::copy_n(kernel.plane(twin), kernel.count, kernel.plane(z));
      sums[z] = sums[twin];
      continue;
    }
    resampleHeroKernel(hero, z, size, kernel);
    const float* plane = kernel.plane(z);
    float sum = 0.0f;
    for (std::uint64_t k = 0; k < kernel.count; ++k) sum += plane[k];
    sums[z] = sum;
    largest = std::max(largest, sum);
  }
  if (hasNoWeight(largest)) {
    spreadOntoItself(kernel, channels);
    return;
  }

  // One factor for all channels keeps a coloured kernel's colour.
  const float scale = 1.0f / largest;
  for (Channel z : channels) {
    if (!(sums[z] > 0.0f)) continue;
    float* plane = kernel.plane(z);
    for (std::uint64_t k = 0; k < kernel.count; ++k) plane[k] *= scale;
  }
}

void resampleHeroKernel(const ztChannelFloatBuffer& hero, Channel z, int size, ztChannelFloatBuffer& kernel) {
  const int hw = hero.width, hh = hero.height;
  float* target = kernel.plane(z);
  if (hw <= 0 || hh <= 0) {
    std::fill_n(target, static_cast<std::size_t>(size) * kernel.width, 0.0f);
    return;
  }
  const float sx = static_cast<float>(hw) / static_cast<float>(size);
  const float sy = static_cast<float>(hh) / static_cast<float>(size);
  std::vector<Tap> columns(size);
  for (int i = 0; i < size; ++i) columns[i] = tapFor(i, sx);
  std::vector<float> across(hw);
  for (int j = 0; j < size; ++j) {
    float* out = target + static_cast<std::size_t>(j) * kernel.width;
    const Tap row = tapFor(j, sy);
    // Pixels whose first neighbour row or column would be clamped stay empty.
    if (!(0 < row.index && row.index < hh)) {
      std::fill_n(out, size, 0.0f);
      continue;
    }
    interpolateDown(hero.plane(z), hw, hh, row, across.data());
    for (int i = 0; i < size; ++i) {
      const Tap& column = columns[i];
      out[i] = 0 < column.index && column.index < hw ? interpolateAcross(across.data(), hw, column) : 0.0f;
    }
  }
}
