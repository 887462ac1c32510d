#pragma once

#include <vector>

// The copies of the scatter, each compiled for an instruction set with
// vectors of its own width; all of them add the same bits. A render runs the
// widest the machine has unless its setup names another (to compare them).
enum class ztScatterIsa { Widest, Baseline, Avx2, Avx512 };

// Those the machine runs, the narrowest first.
std::vector<ztScatterIsa> runnableScatterIsas();
