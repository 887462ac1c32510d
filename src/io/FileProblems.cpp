#include "io/FileProblems.h"

#include <filesystem>
#include <system_error>

#include "io/ExrHeaderBounds.h"
#include "io/FileChannels.h"

namespace sorvel {

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string firstLine(std::string text) {
  const auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace

std::unique_ptr<OIIO::ImageInput> openImageFile(const std::string& path, std::string& problem) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    problem = "cannot read " + quoted(path) + ": no such file";
    return nullptr;
  }
  if (std::filesystem::is_directory(status)) {
    problem = "cannot read " + quoted(path) + ": it is a directory";
    return nullptr;
  }
  if (std::string claims = exrHeaderProblem(path); !claims.empty()) {
    problem = std::move(claims);
    return nullptr;
  }
  auto in = OIIO::ImageInput::open(path);
  if (!in) {
    const std::string why = firstLine(OIIO::geterror());
    problem = "cannot read " + quoted(path) + ": not an image file that can be read" +
              (why.empty() ? std::string() : " (" + why + ")");
    return nullptr;
  }
  return in;
}

std::string unreadablePixels(const std::string& path, const std::string& reason) {
  const std::string why = firstLine(reason);
  return "cannot read the pixels of " + quoted(path) + ": the file is truncated or corrupt" +
         (why.empty() ? std::string() : " (" + why + ")");
}

namespace {

int subimageCount(OIIO::ImageInput& in) {
  const int current = in.current_subimage();
  int count = 1;
  while (in.seek_subimage(count, 0)) ++count;
  in.seek_subimage(current, 0);
  (void)in.geterror();  // the failed seek past the last subimage is no error
  return count;
}

}  // namespace

std::vector<std::string> repeatedChannelNotes(const std::string& path, const std::vector<std::string>& ignored) {
  if (ignored.empty()) return {};
  return {quoted(path) + ": channels " + joinNames(ignored) + " repeat channels read already; ignored"};
}

std::vector<std::string> headerNotes(const std::string& path, const std::vector<std::string>& ignored,
                                     OIIO::ImageInput& in, const std::string& partRead) {
  std::vector<std::string> notes = repeatedChannelNotes(path, ignored);
  if (const int parts = subimageCount(in); parts > 1)
    notes.push_back(quoted(path) + " has " + std::to_string(parts) + " parts; only " + partRead + " is read");
  return notes;
}

void reportFileState(DD::Image::Op& op, const std::vector<std::string>& notes, const std::string& problem) {
  for (const std::string& note : notes) op.warning("%s", note.c_str());
  if (!problem.empty()) op.error("%s", problem.c_str());
}

}  // namespace sorvel
