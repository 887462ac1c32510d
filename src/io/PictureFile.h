#pragma once

#include <string>

#include "io/AtomicImageFile.h"
#include "io/ImageLibrary.h"

namespace sorvel {

// `picture` encoded in `format` ("png", "tiff", "jpeg") by the image
// library's module, as a file for writeFilesAtomically. False with a message
// naming the file (or the module that could not be loaded).
bool pictureFileToWrite(const std::string& path, const char* format, const Picture& picture, FileToWrite& file,
                        std::string& problem);

// The same, written.
bool writePicture(const std::string& path, const char* format, const Picture& picture, std::string& problem);

}  // namespace sorvel
