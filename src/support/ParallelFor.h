#pragma once

#include <functional>

namespace sorvel {

// Calls work(i) for every i in [begin, end) on `threads` threads; indices are
// handed out one at a time in ascending order, so the split adapts to uneven
// work. Returns when all calls have returned. When a call throws, no further
// index is handed out and the first exception is rethrown after the others
// have returned.
void parallelFor(int begin, int end, unsigned threads, const std::function<void(int)>& work);

}  // namespace sorvel
