/*
 * Supplies the scratch folders, spoiled files and program runs that the file tests share. Each
 * TempFolder owns a directory of its own, and runProgram uses one to catch a program's output
 * before reading it back into the result.
 */
#include "io_test_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

namespace iotest {

namespace fs = std::filesystem;

// The process id keeps test programs running at the same time apart, and the serial keeps apart
// several folders of one test, such as the one runProgram opens. Outside a running test there is
// no test info, so the name falls back to "test".
TempFolder::TempFolder() {
  static std::atomic<int> serial{0};
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string("sorvel-") + (test ? test->name() : "test") + "-" +
                           std::to_string(::getpid()) + "-" + std::to_string(serial++);
  path_ = fs::temp_directory_path() / name;
  // Process ids are reused, so a folder left by a run that crashed may have this very name.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TempFolder::~TempFolder() {
  // The overload with an error code does not throw on a failed removal; an exception leaving a
  // destructor would end the program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> TempFolder::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, and tests compare the list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

void writeTruncatedCopy(const std::string& source, const std::string& target, std::size_t bytes) {
  std::ifstream in(source, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The min matters: resize with a larger count would pad the copy with zero bytes.
  content.resize(std::min(bytes, content.size()));
  std::ofstream(target, std::ios::binary) << content;
}

void writeScrambledCopy(const std::string& source, const std::string& target) {
  std::ifstream in(source, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The pattern depends on the position alone, so each run spoils a file alike. In a file of 100
  // bytes the first 50 stay, and byte 50 becomes the low byte of 50 * 131 + 7 = 6557, which is
  // 157.
  for (std::size_t i = content.size() / 2; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 + 7);
  std::ofstream(target, std::ios::binary) << content;
}

std::size_t fileSize(const std::string& path) { return static_cast<std::size_t>(fs::file_size(path)); }

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CommandResult runSorvel(const std::string& arguments) { return runProgram(SORVEL_BINARY, arguments); }

CommandResult runProgram(const std::string& program, const std::string& arguments) {
  TempFolder capture;
  const std::string out = capture.file("out.txt"), err = capture.file("err.txt");
  // A shell splits and expands this line, so callers must quote what needs it. Input from
  // /dev/null keeps a program that reads from waiting for ever.
  const std::string command = program + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(command.c_str());
  // Death by a signal becomes 128 plus its number, as shells report it: signal 11 gives 139.
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return CommandResult{status, contentOf(out), contentOf(err)};
}

std::string realData(const std::string& relative) {
  const fs::path path = fs::path(SORVEL_REAL_DATA) / relative;
  return fs::exists(path) ? path.string() : std::string();
}

}  // namespace iotest
