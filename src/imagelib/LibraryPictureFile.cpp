#include "imagelib/LibraryPictureFile.h"

#include "imagelib/ChannelNamesDescription.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>

namespace sorvel {

namespace {

OIIO::ImageSpec pictureSpec(const Picture& picture, OIIO::TypeDesc type) {
  OIIO::ImageSpec spec(picture.width, picture.height, static_cast<int>(picture.channelNames.size()), type);
  spec.channelnames = picture.channelNames;
  spec.alpha_channel = picture.alphaChannel;
  return spec;
}

// Float values turned to sRGB in a buffer of their own.
bool srgbBuffer(const Picture& picture, OIIO::ImageBuf& buffer, std::string& why) {
  buffer.reset(pictureSpec(picture, OIIO::TypeDesc::FLOAT));
  std::copy(picture.floats.begin(), picture.floats.end(), static_cast<float*>(buffer.localpixels()));
  if (!OIIO::ImageBufAlgo::colorconvert(buffer, buffer, "linear", "sRGB", true)) {
    why = buffer.geterror();
    return false;
  }
  return true;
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
  const bool eightBit = !picture.bytes.empty() || picture.srgb;
  OIIO::ImageSpec spec = pictureSpec(picture, eightBit ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::FLOAT);
  if (eightBit) spec.attribute("oiio:ColorSpace", "sRGB");
  if (std::string(format) == "tiff") spec.attribute("ImageDescription", channelNamesDescription(picture.channelNames));
  OIIO::ImageBuf buffer;
  bool ok = false;
  if (!picture.bytes.empty())
    ok = out->open(name, spec) && out->write_image(OIIO::TypeDesc::UINT8, picture.bytes.data());
  else if (picture.srgb)
    ok = srgbBuffer(picture, buffer, why) && out->open(name, spec) && buffer.write(out.get());
  else
    ok = out->open(name, spec) && out->write_image(OIIO::TypeDesc::FLOAT, picture.floats.data());
  ok = ok && out->close();
  if (!ok && why.empty()) why = out->geterror();
  return ok;
}

}  // namespace sorvel
