#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Files for the tests of image files and the command: a scratch folder,
// copies of files spoiled, and runs of the built command.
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
