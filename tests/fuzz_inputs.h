#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the fuzz targets feed the readers and the knob parser, shared with the
// test that replays the inputs they found. Each returns the problem reported
// (empty when the input was read or applied); none may crash or hang.
namespace fuzzinputs {

// The file read as a render reads an image: header, validation, pixels, every row.
std::string readFlatFile(const std::string& path);
// The file read as a render reads a deep image: header, validation, every sample.
std::string readDeepFile(const std::string& path);
// The first byte picks a knob of the node's panel, the rest is its value text.
std::string applyKnobValue(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzinputs
