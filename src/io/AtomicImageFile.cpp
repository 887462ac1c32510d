#include "io/AtomicImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "host/Op.h"

namespace sorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr std::size_t kNameMax = 255;
constexpr int kMaxLinks = 40;  // as the system follows them

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string cannotWrite(const std::string& path, const std::string& why) {
  return "cannot write '" + path + "'" + (why.empty() ? std::string() : ": " + why);
}

// What a name that is not a regular file is.
const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

// This machine's name as it goes into a file name.
const std::string& machineName() {
  static const std::string name = [] {
    char host[256] = "";
    if (::gethostname(host, sizeof host - 1) != 0 || !*host) return std::string("localhost");
    std::string text(host);
    for (char& c : text)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    return text;
  }();
  return name;
}

// A temporary is named `.TARGET.sorvel-MACHINE-PID-SERIAL.tmp` beside its
// target, so a later run tells its own killed runs' leftovers from the
// temporaries of runs still going here or on other machines. Long target
// names are cut to keep within the system's name length.
std::string temporaryTail() { return ".sorvel-" + machineName() + "-"; }

std::string temporaryPrefix(const std::string& filename) {
  const std::string tail = temporaryTail();
  constexpr std::size_t kNumbers = 10 + 1 + 10 + 4;  // PID-SERIAL.tmp
  const std::size_t used = 1 + tail.size() + kNumbers;
  std::string prefix(".");
  prefix.append(filename, 0, used < kNameMax ? kNameMax - used : 0);
  return prefix += tail;
}

fs::path temporaryFor(const fs::path& target) {
  static std::atomic<unsigned> serial{0};
  return target.parent_path() / (temporaryPrefix(target.filename().string()) + std::to_string(::getpid()) + "-" +
                                 std::to_string(serial.fetch_add(1)) + ".tmp");
}

bool allDigits(const std::string& text) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The process that made a temporary whose name follows `prefix`; 0 when the
// name is no such temporary.
pid_t temporaryOwner(const std::string& name, const std::string& prefix) {
  const std::string suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix))
    return 0;
  const std::string numbers = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const std::size_t dash = numbers.find('-');
  if (dash == std::string::npos || !allDigits(numbers.substr(0, dash)) || !allDigits(numbers.substr(dash + 1)))
    return 0;
  const long long pid = std::stoll(numbers.substr(0, dash));
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}

bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

fs::path folderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// A complete temporary and the file it is to replace.
struct Staged {
  fs::path temporary;
  fs::path target;
};

void removeTemporaries(const std::vector<Staged>& staged, std::size_t from = 0) {
  std::error_code ec;
  for (std::size_t i = from; i < staged.size(); ++i) fs::remove(staged[i].temporary, ec);
}

// A replaced file keeps its permissions.
void keepMode(const fs::path& target, int descriptor) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(descriptor, st.st_mode & 07777);
}

// Writes the file under its temporary name, complete and on the disk; on
// failure nothing of it is left.
bool stage(const FileToWrite& file, Staged& staged, std::string& problem) {
  const std::string target = writtenTarget(file.path, problem);
  if (target.empty()) return false;
  staged.target = target;
  staged.temporary = temporaryFor(staged.target);
  const int descriptor = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    problem = cannotWrite(file.path, errorText(errno));
    return false;
  }
  keepMode(staged.target, descriptor);
  std::string why;
  bool written = false;
  {
    FileSink sink(descriptor);
    written = file.write(sink, why) && sink.finish();
    if (sink.failed()) why = sink.error();
  }
  if (written) return true;
  std::error_code ec;
  fs::remove(staged.temporary, ec);
  problem = cannotWrite(file.path, why);
  return false;
}

// Renamed entries last through a crash once their folders are on the disk too.
void syncFolders(const std::vector<Staged>& staged) {
  std::set<fs::path> folders;
  for (const Staged& s : staged) folders.insert(folderOf(s.target));
  for (const fs::path& folder : folders) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) continue;
    ::fsync(descriptor);
    ::close(descriptor);
  }
}

}  // namespace

FileSink::~FileSink() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool FileSink::write(const void* data, std::size_t size) {
  if (failed() || (buffer_.size() + size > kBufferSize && !flush())) return false;
  const char* bytes = static_cast<const char*>(data);
  position_ += size;
  if (size >= kBufferSize) {
    bufferStart_ = position_;
    return writeAt(bytes, size, position_ - size);
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool FileSink::seek(std::uint64_t position) {
  if (!flush()) return false;
  position_ = bufferStart_ = position;
  return true;
}

bool FileSink::flush() {
  if (failed() || !writeAt(buffer_.data(), buffer_.size(), bufferStart_)) return false;
  bufferStart_ = position_;
  buffer_.clear();
  return true;
}

bool FileSink::writeAt(const char* bytes, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(descriptor_, bytes, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // No progress without an error is a full disk too.
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    bytes += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool FileSink::finish() {
  if (flush() && ::fsync(descriptor_) != 0) fail(errno);
  // The descriptor is released whatever close says; after a sync an
  // interrupted close has lost nothing.
  if (::close(std::exchange(descriptor_, -1)) != 0 && errno != EINTR) fail(errno);
  return !failed();
}

bool FileSink::fail(int error) {
  if (error_.empty()) error_ = errorText(error);
  return false;
}

std::string writtenTarget(const std::string& path, std::string& problem) {
  fs::path at(path);
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      // Not there yet: whatever keeps its folder from taking it shows when it is made.
      if (errno == ENOENT || errno == ENOTDIR) return at.string();
      problem = cannotWrite(path, errorText(errno));
      return {};
    }
    if (S_ISREG(st.st_mode)) return at.string();
    if (!S_ISLNK(st.st_mode)) {
      const std::string through = at.string() == path ? "it is " : "it links to '" + at.string() + "', ";
      problem = cannotWrite(path, through + kindOf(st.st_mode) + ", not a regular file");
      return {};
    }
    std::error_code ec;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec || links == kMaxLinks) {
      problem = cannotWrite(path, ec ? ec.message() : "its symbolic links go round in a loop");
      return {};
    }
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
}

bool writeFilesAtomically(const std::vector<FileToWrite>& files, std::string& problem, OnAbort onAbort) {
  std::vector<Staged> staged;
  for (const FileToWrite& file : files) {
    Staged s;
    if (!stage(file, s, problem)) {
      removeTemporaries(staged);
      return false;
    }
    staged.push_back(std::move(s));
  }
  // An abort raised while writing must leave the targets as they were.
  if (onAbort == OnAbort::discard && DD::Image::Op::interrupted()) {
    removeTemporaries(staged);
    problem = "interrupted: '" + files.front().path + "' not written";
    return false;
  }
  for (std::size_t i = 0; i < staged.size(); ++i) {
    std::error_code ec;
    fs::rename(staged[i].temporary, staged[i].target, ec);
    if (ec) {
      removeTemporaries(staged, i);
      problem = cannotWrite(files[i].path, ec.message());
      return false;
    }
  }
  syncFolders(staged);
  return true;
}

bool writeFileAtomically(const std::string& path, const FileWriting& write, std::string& problem, OnAbort onAbort) {
  return writeFilesAtomically({FileToWrite{path, write}}, problem, onAbort);
}

void removeStaleTemporaries(const std::vector<std::string>& targets) {
  std::map<fs::path, std::set<std::string>> prefixesByFolder;
  for (const std::string& path : targets) {
    std::string problem;
    const fs::path target = writtenTarget(path, problem);
    if (!target.empty()) prefixesByFolder[folderOf(target)].insert(temporaryPrefix(target.filename().string()));
  }
  const std::string tail = temporaryTail();
  for (const auto& [folder, prefixes] : prefixesByFolder) {
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
      const std::string name = entry->path().filename().string();
      const std::size_t at = name.rfind(tail);
      if (at == std::string::npos) continue;
      const std::string prefix = name.substr(0, at + tail.size());
      if (!prefixes.count(prefix)) continue;
      const pid_t owner = temporaryOwner(name, prefix);
      std::error_code ignored;
      if (owner && processIsGone(owner)) fs::remove(entry->path(), ignored);
    }
  }
}

}  // namespace sorvel
