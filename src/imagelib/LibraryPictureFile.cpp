/*
 * Encodes a picture held in memory into the bytes of an image file, without writing to disk. The
 * picture brings either 8-bit codes, which are handed over with no colour conversion, or floats,
 * which are copied, converted from scene-linear when a colour space is named, and then handed
 * over. Both routes share one OpenImageIO spec, and the encoder writes through a memory proxy into
 * the caller's vector.
 */
#include "imagelib/LibraryPictureFile.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <cstring>

#include "imagelib/ChannelNamesDescription.h"
#include "imagelib/ColourConfig.h"

namespace sorvel {

namespace {

OIIO::ImageSpec pictureSpec(const Picture& picture, OIIO::TypeDesc type) {
  OIIO::ImageSpec spec(picture.width, picture.height, static_cast<int>(picture.channelNames.size()), type);
  spec.channelnames = picture.channelNames;
  spec.alpha_channel = picture.alphaChannel;
  return spec;
}

// PNG stores colour unassociated from alpha: dividing it out of 8-bit codes
// would lose the colour of faint pixels, so it is divided out in float.
bool storesUnassociated(const char* format, const Picture& picture) {
  return picture.alphaChannel >= 0 && std::strcmp(format, "png") == 0;
}

// The picture's floats encoded in its colour space, in a copy of their own.
bool encodedFloats(const char* format, const Picture& picture, std::vector<float>& floats, std::string& why) {
  // The conversion works in place on this copy, so the caller's picture keeps its scene-linear
  // values.
  floats = picture.floats;
  if (picture.colourSpace.empty()) return true;
  const ColourPixels pixels{floats.data(), picture.width, picture.height, static_cast<int>(picture.channelNames.size()),
                            picture.alphaChannel};
  const ColourAlpha alpha =
      storesUnassociated(format, picture) ? ColourAlpha::unassociatedAfter : ColourAlpha::premultiplied;
  return ColourConfig::get().fromSceneLinear(ColourTarget::space(picture.colourSpace), pixels, alpha, why);
}

}  // namespace

bool encodeLibraryPicture(const char* format, const Picture& picture, std::vector<unsigned char>& bytes,
                          std::string& why) {
  auto out = OIIO::ImageOutput::create(format);
  if (!out) {
    why = OIIO::geterror();
    return false;
  }
  OIIO::Filesystem::IOVecOutput memory(bytes);
  if (!out->set_ioproxy(&memory)) {
    why = std::string("the image library cannot encode ") + format + " in memory";
    return false;
  }
  const std::string name = std::string("picture.") + format;
  const bool codes = !picture.bytes.empty();
  // Floats marked eightBit still reach write_image as FLOAT; the UINT8 spec makes the library
  // quantise them, after the colour conversion.
  OIIO::ImageSpec spec =
      pictureSpec(picture, codes || picture.eightBit ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::FLOAT);
  if (!picture.colourSpace.empty()) spec.attribute("oiio:ColorSpace", picture.colourSpace);
  // Tells the library to take alpha as already divided out, so that its PNG writer does not divide
  // a second time.
  if (storesUnassociated(format, picture) && !codes) spec.attribute("oiio:UnassociatedAlpha", 1);
  if (std::string(format) == "tiff") spec.attribute("ImageDescription", channelNamesDescription(picture.channelNames));
  std::vector<float> floats;
  bool ok = false;
  if (codes)
    ok = out->open(name, spec) && out->write_image(OIIO::TypeDesc::UINT8, picture.bytes.data());
  else
    ok = encodedFloats(format, picture, floats, why) && out->open(name, spec) &&
         out->write_image(OIIO::TypeDesc::FLOAT, floats.data());
  ok = ok && out->close();
  // A failed colour conversion has already given its reason, so the library's error is fetched
  // just when why is still empty; callers must pass it in empty.
  if (!ok && why.empty()) why = out->geterror();
  return ok;
}

}  // namespace sorvel
