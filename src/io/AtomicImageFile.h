#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvel {

// A file being written under its temporary name. Writes are buffered and
// checked, and the first failure (a short write on a full disk, the
// file-size limit) is kept: a writer that cannot report it at once, as a
// library's destructor that swallows it, still has it seen before the file
// is renamed into place.
class FileSink {
 public:
  explicit FileSink(int descriptor) : descriptor_(descriptor) {}
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Writes at the position, which moves past the bytes; false once anything failed.
  bool write(const void* data, std::size_t size);
  bool seek(std::uint64_t position);
  std::uint64_t position() const { return position_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Writes what is buffered, waits for the disk to hold it and closes; false
  // with error() when any of it, or anything before, failed.
  bool finish();

 private:
  bool flush();
  bool writeAt(const char* bytes, std::size_t size, std::uint64_t at);
  bool fail(int error);

  int descriptor_;
  std::uint64_t position_ = 0;     // where the next byte goes
  std::uint64_t bufferStart_ = 0;  // where the buffered bytes go
  std::vector<char> buffer_;
  std::string error_;
};

// Writes a whole file into the sink it is given; false with the reason.
using FileWriting = std::function<bool(FileSink& file, std::string& why)>;

struct FileToWrite {
  std::string path;
  FileWriting write;
};

// What an interruption of the process's renders (Op::interruptRenders) by
// the end of the writing does: the files are not renamed into place (a
// frame), or they are (a record of the run, which tells of the abort).
enum class OnAbort { discard, write };

// Writes each file beside its target under a temporary name and, once every
// one is complete and on the disk, renames them into place, so a failed
// write leaves every target as it was and no temporary behind. A target that
// is a symbolic link is written through to the file it names, whose folder
// gets the temporary. False with a message naming the file at fault.
bool writeFilesAtomically(const std::vector<FileToWrite>& files, std::string& problem,
                          OnAbort onAbort = OnAbort::discard);
bool writeFileAtomically(const std::string& path, const FileWriting& write, std::string& problem,
                         OnAbort onAbort = OnAbort::discard);

// The file writing `path` replaces: the path itself, or the file its chain of
// symbolic links ends at (which need not exist yet). Empty, with a message
// naming the path, when that is no regular file: a folder, a FIFO, a device
// or a socket, a loop of links, or a path that cannot be looked at.
std::string writtenTarget(const std::string& path, std::string& problem);

// Removes the temporaries of these targets that runs of this program on this
// machine left behind when they were killed before they could (their process
// is gone). Those of running processes and of other machines are left.
void removeStaleTemporaries(const std::vector<std::string>& targets);

}  // namespace sorvel
