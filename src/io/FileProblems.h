#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/Op.h"
#include "io/ImageFile.h"
#include "io/ImageLibrary.h"

namespace sorvel {

// Opens an image file for reading: an EXR with OpenEXR, any other format
// with the image library's module. On failure returns null and sets
// `problem` to a message naming the file and what is wrong with it. The
// image library's formats have their colour read as `colour` says (EXRs
// hold scene-linear colour and are read as stored).
std::unique_ptr<ImageFile> openImageFile(const std::string& path, std::string& problem,
                                         const ReadColour& colour = {});

// The message for pixels that could not be read from `path`.
std::string unreadablePixels(const std::string& path, const std::string& reason);

// The warning about channels `ignored` because they repeat others, if any.
std::vector<std::string> repeatedChannelNotes(const std::string& path, const std::vector<std::string>& ignored);

// Warnings about an open file's header: channels `ignored` because they
// repeat others, and the parts of `view` left unread when it has several
// (`partRead` says which one is read; other views' parts are not read).
std::vector<std::string> headerNotes(const std::string& path, const std::vector<std::string>& ignored,
                                     const FileHeader& header, const std::string& view, const std::string& partRead);

// Hands a reader's header warnings and its problem, if any, to the operator.
void reportFileState(DD::Image::Op& op, const std::vector<std::string>& notes, const std::string& problem);

}  // namespace sorvel
