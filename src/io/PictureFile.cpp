/*
 * Encodes a picture completely in memory and wraps the bytes as a file to be written later, so an
 * encoding failure is reported before any writing starts.
 */
#include "io/PictureFile.h"

#include <memory>
#include <vector>

namespace sorvel {

bool pictureFileToWrite(const std::string& path, const char* format, const Picture& picture, FileToWrite& file,
                        std::string& problem) {
  std::string why;
  ImageLibrary* library = imageLibrary(why);
  auto bytes = std::make_shared<std::vector<unsigned char>>();
  if (!library || !library->encode(format, picture, *bytes, why)) {
    problem = "cannot write '" + path + "': " + why;
    return false;
  }
  // The callback shares ownership of the bytes, so they outlive this call and `picture` need not.
  file = {path, [bytes](FileSink& sink, std::string&) { return sink.write(bytes->data(), bytes->size()); }};
  return true;
}

bool writePicture(const std::string& path, const char* format, const Picture& picture, std::string& problem) {
  FileToWrite file;
  return pictureFileToWrite(path, format, picture, file, problem) && writeFilesAtomically({file}, problem);
}

}  // namespace sorvel
