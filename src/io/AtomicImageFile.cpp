#include "io/AtomicImageFile.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>

#include "host/Op.h"

namespace sorvel {

namespace fs = std::filesystem;

namespace {

fs::path temporaryBeside(const fs::path& target) {
  static std::atomic<unsigned> serial{0};
  std::string name(".");
  name += target.filename().string();
  name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
  return target.parent_path() / name;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const FileWriting& write, std::string& problem) {
  const fs::path target(path);
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    problem = "cannot write '" + path + "': it is a directory";
    return false;
  }
  const fs::path temporary = temporaryBeside(target);
  std::string why;
  if (!write(temporary.string(), why)) {
    fs::remove(temporary, ec);
    problem = "cannot write '" + path + "'" + (why.empty() ? std::string() : ": " + why);
    return false;
  }
  // An abort raised while writing must leave the target as it was.
  if (DD::Image::Op::aborted()) {
    fs::remove(temporary, ec);
    problem = "interrupted: '" + path + "' not written";
    return false;
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    fs::remove(temporary, ec);
    problem = "cannot write '" + path + "': " + ec.message();
    return false;
  }
  return true;
}

}  // namespace sorvel
