#pragma once

#include <string>
#include <vector>

namespace sorvel {

// The frames of a list such as "1-100", "1-100x5" or "1-100:5" (every
// fifth), "100-1" (counting down), "1,5,10-20" or "1 5 10-20", in the order
// given. Empty, with `problem` quoting the list and naming the part at
// fault, when the list does not parse, a step is not positive, a frame is
// listed twice or the list holds more frames than a render can take.
std::vector<int> parseFrameList(const std::string& text, std::string& problem);

// The frames as a list parseFrameList reads back to the same frames, runs
// written as ranges ("1-10", "1-46x5", "10-1").
std::string formatFrameList(const std::vector<int>& frames);

// The frames cut into lists of at most `size` frames each, in order.
std::vector<std::string> frameChunks(const std::vector<int>& frames, int size);

}  // namespace sorvel
