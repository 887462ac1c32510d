#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Files for the tests of image files and the command: a scratch folder,
// EXRs written straight through OpenImageIO, and runs of the built command.
namespace iotest {

// A fresh folder, removed with everything in it when the test ends.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Names of every entry in the folder, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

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

// Every value of an image file as floats, channels interleaved; empty when
// it cannot be read.
std::vector<float> pixels(const std::string& path);

// A copy of the first `bytes` bytes of a file.
void writeTruncatedCopy(const std::string& source, const std::string& target, std::size_t bytes);
// A copy with the second half's bytes scrambled.
void writeScrambledCopy(const std::string& source, const std::string& target);
std::size_t fileSize(const std::string& path);
void writeText(const std::string& path, const std::string& text);
// A file's bytes; empty when it cannot be read.
std::string contentOf(const std::string& path);

// The built `sorvel` run with `arguments`; its exit status and outputs.
struct CommandResult {
  int status;
  std::string out;
  std::string err;
};
CommandResult runSorvel(const std::string& arguments);
// Another program (a copy of the command, say) run the same way.
CommandResult runProgram(const std::string& program, const std::string& arguments);

// The real test images' folder, or empty when they are absent.
std::string realData(const std::string& relative);

}  // namespace iotest
