// The on-demand module: the general image library behind the interface the
// programs load it by.
#include <OpenImageIO/imageio.h>

#include "imagelib/ColourConfig.h"
#include "imagelib/LibraryImageFile.h"
#include "imagelib/LibraryPictureFile.h"
#include "imagelib/LibraryResize.h"
#include "io/ImageLibrary.h"

namespace sorvel {

namespace {

// Forwards each call to the matching function or to the shared ColourConfig and holds no state of
// its own, so one instance serves all callers.
class LibraryModule final : public ImageLibrary {
 public:
  // The setting is global to the image library in this process.
  void useThreads(int threads) override { OIIO::attribute("threads", threads); }
  std::unique_ptr<ImageFile> open(const std::string& path, const ReadColour& colour, std::string& why) override {
    return openLibraryImageFile(path, colour, why);
  }
  bool encode(const char* format, const Picture& picture, std::vector<unsigned char>& bytes,
              std::string& why) override {
    return encodeLibraryPicture(format, picture, bytes, why);
  }
  bool encodeColour(const ColourTarget& target, const ColourPixels& pixels, std::string& why) override {
    // Pixels come in premultiplied and leave that way: alpha is divided out for the conversion,
    // then multiplied back.
    return ColourConfig::get().fromSceneLinear(target, pixels, ColourAlpha::premultiplied, why);
  }
  std::string colourProblem(const ColourTarget& target) override { return ColourConfig::get().problem(target); }
  bool resize(const ResizeImage& source, const ResizeImage& target, std::string& why) override {
    return resizeWithLibrary(source, target, why);
  }
};

}  // namespace

}  // namespace sorvel

// C linkage keeps the symbol name unmangled for lookup by name, and default visibility exports it
// even from a build that hides symbols.
extern "C" __attribute__((visibility("default"))) sorvel::ImageLibrary* sorvelImageLibrary() {
  // The module keeps ownership of this static object, so callers must not delete the pointer.
  static sorvel::LibraryModule module;
  return &module;
}
