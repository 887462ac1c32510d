#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// EXRs written and image files read straight through OpenImageIO, apart from
// the project's own readers and writers. A test file that includes this goes
// to the tests that link the image library (sorvel_image_tests).
namespace iotest {

// Windows of a file in its own coordinates: y counts down from the top.
struct FileWindow {
  int x, y, width, height;
};

// Value of file channel c at file pixel (x, y).
using FileValue = std::function<float(int c, int x, int y)>;

// A flat float EXR with the given channels, display and data windows.
void writeFlatExr(const std::string& path, const std::vector<std::string>& channels, FileWindow display,
                  FileWindow data, const FileValue& value);

// The samples of one deep pixel, each a value per file channel.
using DeepFileSamples = std::function<std::vector<std::vector<float>>(int x, int y)>;

// A deep float EXR over a display = data window of width x height starting
// at `origin`; tiled with 16 x 16 tiles when asked; compressed as the library
// chooses unless told. `samples` takes pixels counted from the window's corner.
void writeDeepExr(const std::string& path, const std::vector<std::string>& channels, int width, int height,
                  const DeepFileSamples& samples, bool tiled, std::pair<int, int> origin = {0, 0},
                  const std::string& compression = {});

// A deep float EXR of a part per view (in the order given, the first the
// default view), each part named and marked by its view (an empty view: a
// part of every view).
void writeDeepViewsExr(const std::string& path, const std::vector<std::string>& channels, int width, int height,
                       const std::vector<std::pair<std::string, DeepFileSamples>>& views);

// Every value of an image file as floats, channels interleaved; empty when
// it cannot be read.
std::vector<float> pixels(const std::string& path);

}  // namespace iotest
