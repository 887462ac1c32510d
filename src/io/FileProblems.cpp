/*
 * Opens image files of any supported format and words the messages about what went wrong or was
 * left unread. openImageFile goes from cheap checks to costly ones and sets `problem` on each path
 * that returns null. The other functions build notes and problems as text, which reportFileState
 * passes to the operator.
 */
#include "io/FileProblems.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "io/ExrFile.h"
#include "io/ExrHeaderBounds.h"
#include "io/FileChannels.h"
#include "io/ImageLibrary.h"

namespace sorvel {

namespace {

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Library errors may run over several lines; messages here quote only the first.
std::string firstLine(std::string text) {
  const auto end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

}  // namespace

std::unique_ptr<ImageFile> openImageFile(const std::string& path, std::string& problem, const ReadColour& colour) {
  // The error_code form reports a failure instead of throwing; a path that cannot be examined gets
  // the same message as a missing one.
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
  // Has to run before openExrFile, which lets the EXR library allocate by the header's claims.
  if (std::string claims = exrHeaderProblem(path); !claims.empty()) {
    problem = std::move(claims);
    return nullptr;
  }
  std::string why;
  std::unique_ptr<ImageFile> in;
  // The image library is asked for only when the file is no EXR, so EXRs open without it. If it
  // cannot be had, `why` holds its reason for the last branch.
  if (isExrFile(path)) {
    in = openExrFile(path, why);
  } else if (ImageLibrary* library = imageLibrary(why)) {
    in = library->open(path, colour, why);
  } else {
    problem = "cannot read " + quoted(path) + ": it is no EXR, and " + why;
    return nullptr;
  }
  if (!in) {
    why = firstLine(why);
    problem = "cannot read " + quoted(path) + ": not an image file that can be read" +
              (why.empty() ? std::string() : " (" + why + ")");
  }
  return in;
}

std::string unreadablePixels(const std::string& path, const std::string& reason) {
  const std::string why = firstLine(reason);
  return "cannot read the pixels of " + quoted(path) + ": the file is truncated or corrupt" +
         (why.empty() ? std::string() : " (" + why + ")");
}

std::vector<std::string> repeatedChannelNotes(const std::string& path, const std::vector<std::string>& ignored) {
  if (ignored.empty()) return {};
  return {quoted(path) + ": channels " + joinNames(ignored) + " repeat channels read already; ignored"};
}

std::vector<std::string> headerNotes(const std::string& path, const std::vector<std::string>& ignored,
                                     const FileHeader& header, const std::string& view, const std::string& partRead) {
  std::vector<std::string> notes = repeatedChannelNotes(path, ignored);
  // A part without a view counts for every view, and an empty `view` counts all parts. With parts
  // of views left, right and none, asking for left gives 2, and the note says so.
  const auto ofView = std::count_if(header.parts.begin(), header.parts.end(), [&](const PartHeader& p) {
    return view.empty() || p.view.empty() || p.view == view;
  });
  if (ofView > 1)
    notes.push_back(quoted(path) + " has " + std::to_string(ofView) + " parts" +
                    (view.empty() ? std::string() : " of the view " + quoted(view)) + "; only " + partRead +
                    " is read");
  return notes;
}

// Texts go through "%s" because a file name may contain a percent sign, which would otherwise be
// read as a format.
void reportFileState(DD::Image::Op& op, const std::vector<std::string>& notes, const std::string& problem) {
  for (const std::string& note : notes) op.warning("%s", note.c_str());
  if (!problem.empty()) op.error("%s", problem.c_str());
}

}  // namespace sorvel
