#include "io/PictureFile.h"

#include "io/AtomicImageFile.h"

namespace sorvel {

bool writePicture(const std::string& path, const char* format, const Picture& picture, std::string& problem) {
  std::string why;
  ImageLibrary* library = imageLibrary(why);
  if (!library) {
    problem = "cannot write '" + path + "': " + why;
    return false;
  }
  return writeFileAtomically(
      path, [&](const std::string& file, std::string& reason) { return library->write(file, format, picture, reason); },
      problem);
}

}  // namespace sorvel
