/*
 * Checks and prepares the files a list of frames will write. Every path is reduced to a
 * FileIdentity, so that two spellings of one file compare equal, and a FileIndex remembers who
 * uses it. outputClash looks for overlaps within the frame list, sharedFileClash tests one more
 * file against that list, and prepareOutputs runs the checks before it touches the disk.
 */
#include "render/OutputFiles.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "io/AtomicImageFile.h"
#include "io/OutputFolders.h"
#include "io/PngPreview.h"

namespace sorvel {

namespace fs = std::filesystem;

namespace {

// A file as the system knows it: its path with links and `..` resolved, and
// its device and inode when it exists, which hard links share.
struct FileIdentity {
  std::string path;
  std::optional<std::pair<dev_t, ino_t>> inode;
};

FileIdentity identityOf(const std::string& path) {
  std::string problem;
  std::string target = writtenTarget(path, problem);
  // Without a target to go by, the path as given still serves for comparison.
  if (target.empty()) target = path;
  std::error_code ec;
  // The part of the path that exists is resolved and the rest only tidied, so a file not yet
  // written can be compared too. On an error the path is normalised as text, without following
  // links.
  const fs::path canonical = fs::weakly_canonical(target, ec);
  FileIdentity identity{ec ? fs::path(target).lexically_normal().string() : canonical.string(), std::nullopt};
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) identity.inode = std::make_pair(st.st_dev, st.st_ino);
  return identity;
}

// A file of a frame: "input", "output" or "preview", and its path as given.
struct FileUse {
  // Position in the list of frames, not the frame's number.
  std::size_t frame;
  std::string what;
  std::string path;
};

// Files seen so far, found by either part of their identity.
class FileIndex {
 public:
  const FileUse* find(const FileIdentity& identity) const {
    if (const auto at = byPath_.find(identity.path); at != byPath_.end()) return &at->second;
    if (!identity.inode) return nullptr;
    // Reached when the paths differ: a hard link has another path but the same device and inode.
    const auto at = byInode_.find(*identity.inode);
    return at == byInode_.end() ? nullptr : &at->second;
  }
  void add(const FileIdentity& identity, const FileUse& use) {
    // emplace keeps the earlier entry, so a file used by several frames is reported under the
    // first of them.
    byPath_.emplace(identity.path, use);
    if (identity.inode) byInode_.emplace(*identity.inode, use);
  }

 private:
  std::map<std::string, FileUse> byPath_;
  std::map<std::pair<dev_t, ino_t>, FileUse> byInode_;
};

std::string prefixOf(const Frame& frame) { return frame ? frameLabel(frame) + ": " : std::string(); }

// The output comes before the preview, so when both are one file it is the preview that is
// reported as clashing.
std::vector<FileUse> writtenBy(const RenderSettings& settings, std::size_t frame) {
  std::vector<FileUse> uses;
  if (!settings.output.empty()) uses.push_back({frame, "output", settings.output});
  if (!settings.preview.empty()) uses.push_back({frame, "preview", settings.preview});
  return uses;
}

// "the input 'x'", or "frame 11's input 'x'" when another frame's.
std::string ownerText(const std::vector<FrameSettings>& frames, const FileUse& other, bool sameFrame) {
  const Frame& frame = frames[other.frame].first;
  return (sameFrame || !frame ? "the " + other.what : frameLabel(frame) + "'s " + other.what) + " '" + other.path +
         "'";
}

std::string clashText(const std::string& what, const std::string& path, const std::string& owner) {
  return "the " + what + " '" + path + "' is " + owner + "; choose another " + what + " file";
}

std::string clashText(const std::vector<FrameSettings>& frames, const FileUse& written, const FileUse& other) {
  return prefixOf(frames[written.frame].first) +
         clashText(written.what, written.path, ownerText(frames, other, other.frame == written.frame));
}

std::string previewFormatClash(const std::vector<FrameSettings>& frames) {
  for (const auto& [frame, settings] : frames)
    if (!settings.preview.empty())
      if (std::string problem = previewFormatProblem(settings.preview); !problem.empty()) return problem;
  return {};
}

}  // namespace

std::vector<std::string> outputPaths(const RenderSettings& settings) {
  std::vector<std::string> paths;
  // The frame index is irrelevant here, as only the paths are kept.
  for (const FileUse& use : writtenBy(settings, 0)) paths.push_back(use.path);
  return paths;
}

std::string outputClash(const std::vector<FrameSettings>& frames) {
  if (std::string problem = previewFormatClash(frames); !problem.empty()) return problem;
  FileIndex inputs, written;
  // The inputs of all frames go in before any written file is tested; otherwise frame 1 writing a
  // file that frame 5 reads would be missed. Inputs are not tested against each other, so frames
  // may share them.
  for (std::size_t i = 0; i < frames.size(); ++i)
    for (const std::string& path : inputPaths(frames[i].second.inputs))
      inputs.add(identityOf(path), {i, "input", path});
  for (std::size_t i = 0; i < frames.size(); ++i)
    for (const FileUse& use : writtenBy(frames[i].second, i)) {
      const FileIdentity identity = identityOf(use.path);
      for (const FileIndex* index : {&inputs, &written})
        if (const FileUse* other = index->find(identity)) return clashText(frames, use, *other);
      // Added only after the search, or each file would clash with itself. Later frames, and this
      // frame's preview, are then tested against it.
      written.add(identity, use);
    }
  return {};
}

std::string sharedFileClash(const std::string& what, const std::string& path, const std::vector<FrameSettings>& frames) {
  FileIndex files;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (const std::string& input : inputPaths(frames[i].second.inputs)) files.add(identityOf(input), {i, "input", input});
    for (const FileUse& use : writtenBy(frames[i].second, i)) files.add(identityOf(use.path), use);
  }
  const FileUse* other = files.find(identityOf(path));
  // With a single frame the owner reads "the input 'x'"; with more, the frame is named.
  return other ? clashText(what, path, ownerText(frames, *other, frames.size() == 1)) : std::string();
}

OutputCheck prepareOutputs(const std::vector<FrameSettings>& frames) {
  if (std::string clash = outputClash(frames); !clash.empty()) return {RenderFailure::arguments, std::move(clash)};
  std::vector<std::string> written;
  // All folders are checked before the first is made, so a problem with the last frame's path
  // leaves no new folders behind.
  for (const auto& [frame, settings] : frames)
    for (const std::string& path : outputPaths(settings)) {
      if (std::string problem = outputFolderProblem(path); !problem.empty())
        return {RenderFailure::file, prefixOf(frame) + problem};
      written.push_back(path);
    }
  for (const std::string& path : written)
    if (std::string problem = makeOutputFolder(path); !problem.empty()) return {RenderFailure::file, problem};
  // Comes last, so that a run refused above has removed nothing.
  removeStaleTemporaries(written);
  return {};
}

}  // namespace sorvel
