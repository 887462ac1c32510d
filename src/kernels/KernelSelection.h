#pragma once

// Which kernels of the bank serve a blur size. The bank holds one kernel per
// integer blur size, each odd size twice, so a fractional blur blends the two
// odd sizes around it. Called per source pixel: no allocation, no branches
// beyond the few below.

// Size of bank kernel i: i for odd i, i - 1 for even i, at least 1.
inline int kernelSizeForIndex(int i) {
  const int size = i + i % 2 - 1;
  return size < 1 ? 1 : size;
}

struct ztKernelPass {
  int index;     // into the kernel bank
  float weight;  // already multiplied by the caller's weight, above 0
};

struct ztKernelPasses {
  ztKernelPass pass[2];
  int count = 0;  // 0, 1 or 2 passes in use
};

// Blur size b with caller weight w over a bank of bankSize kernels (at least
// 5). A blur beyond the bank, a negative one and a NaN take the last kernel
// alone; passes whose weight is not above 0 are dropped.
inline ztKernelPasses selectKernels(float b, float w, int bankSize) {
  int index[2];
  float weight[2];
  int candidates;
  if (b >= 0.0f && b < static_cast<float>(bankSize)) {
    const int i = static_cast<int>(b);
    // Below size 1 the blend is between the sizes 1 and 3.
    index[0] = i == 0 ? 1 : i;
    index[1] = i == 0 ? 3 : (i + 2 < bankSize - 1 ? i + 2 : bankSize - 1);
    weight[0] = 1.0f - 0.5f * (b - static_cast<float>(kernelSizeForIndex(index[0])));
    weight[1] = 1.0f - weight[0];
    candidates = 2;
  } else {
    index[0] = bankSize - 1;
    weight[0] = 1.0f;
    candidates = 1;
  }
  ztKernelPasses passes;
  for (int k = 0; k < candidates; ++k) {
    const float passWeight = weight[k] * w;
    if (passWeight > 0.0f) passes.pass[passes.count++] = ztKernelPass{index[k], passWeight};
  }
  return passes;
}
