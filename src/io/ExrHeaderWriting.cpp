/*
 * Builds the OpenEXR header that a writer starts from. The window rectangles become inclusive
 * boxes, the attributes are inserted as they come, and the named compression is set last.
 */
#include "io/ExrHeaderWriting.h"

#include <stdexcept>

namespace sorvel {

namespace {

// Imath boxes include their max corner, hence the - 1: x 10 with width 5 spans 10 to 14.
Imath::Box2i boxOf(const FileRect& r) { return Imath::Box2i({r.x, r.y}, {r.x + r.width - 1, r.y + r.height - 1}); }

Imf::Compression compressionNamed(const std::string& name) {
  if (name == "none") return Imf::NO_COMPRESSION;
  if (name == "zip") return Imf::ZIP_COMPRESSION;
  if (name == "zips") return Imf::ZIPS_COMPRESSION;
  if (name == "piz") return Imf::PIZ_COMPRESSION;
  if (name == "rle") return Imf::RLE_COMPRESSION;
  if (name == "pxr24") return Imf::PXR24_COMPRESSION;
  if (name == "b44") return Imf::B44_COMPRESSION;
  if (name == "b44a") return Imf::B44A_COMPRESSION;
  if (name == "dwaa") return Imf::DWAA_COMPRESSION;
  if (name == "dwab") return Imf::DWAB_COMPRESSION;
  throw std::invalid_argument("unknown EXR compression '" + name + "'");
}

}  // namespace

Imf::Header headerFor(const FileWindows& windows, const std::string& compression, const FileMetadata& attributes) {
  Imf::Header header(boxOf(windows.display), boxOf(windows.data));
  for (const FileMetadata::Entry& e : attributes.entries()) header.insert(e.name, *e.value);
  // Set after the attributes, so that one called "compression" cannot override the caller's
  // choice. An unknown name throws here.
  header.compression() = compressionNamed(compression);
  return header;
}

}  // namespace sorvel
