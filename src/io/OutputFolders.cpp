#include "io/OutputFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "io/AtomicImageFile.h"

namespace sorvel {

namespace fs = std::filesystem;

namespace {

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// The folder of the file writing `path` replaces; empty with the problem.
fs::path outputFolder(const std::string& path, std::string& problem) {
  const fs::path target = writtenTarget(path, problem);
  if (target.empty()) return {};
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

// The errno of making a file in `folder`: an unnamed file made and dropped
// where the file system can, which sees what permission bits do not (a
// read-only mount, access lists); else the permissions.
int folderWriteError(const fs::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (descriptor >= 0) {
    ::close(descriptor);
    return 0;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

std::string outputFolderProblem(const std::string& path) {
  std::string problem;
  fs::path folder = outputFolder(path, problem);
  if (folder.empty()) return problem;
  const std::string cannot = "cannot write '" + path + "': ";
  // The nearest folder that exists is where the missing ones will be made.
  struct stat st {};
  while (::stat(folder.c_str(), &st) != 0) {
    const int error = errno;
    const fs::path above = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    if ((error != ENOENT && error != ENOTDIR) || above == folder) return cannot + "'" + folder.string() + "': " + errorText(error);
    folder = above;
  }
  if (!S_ISDIR(st.st_mode)) return cannot + "'" + folder.string() + "' is not a folder";
  if (const int error = folderWriteError(folder))
    return cannot + "no file can be made in the folder '" + folder.string() + "': " + errorText(error);
  return {};
}

std::string makeOutputFolder(const std::string& path) {
  std::string problem;
  const fs::path folder = outputFolder(path, problem);
  if (folder.empty()) return problem;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return "cannot make the folder '" + folder.string() + "' for '" + path + "': " + ec.message();
  return {};
}

}  // namespace sorvel
