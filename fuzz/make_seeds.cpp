// Writes small flat and deep EXRs, one per layout and compression, into the
// folders given: make_seeds FLAT_DIR DEEP_DIR.
#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imageio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The data window is 7x5 at x 1, y 0 inside a 9x6 display window, so the two differ in size and
// position. With 4x4 tiles neither side divides evenly: 7 leaves a tile 3 wide, 5 leaves one 1
// high.
OIIO::ImageSpec smallSpec(const std::vector<std::string>& channels, OIIO::TypeDesc type, bool tiled,
                          const std::string& compression) {
  OIIO::ImageSpec spec(7, 5, static_cast<int>(channels.size()), type);
  spec.channelnames = channels;
  spec.x = 1;
  spec.full_width = 9;
  spec.full_height = 6;
  if (tiled) spec.tile_width = spec.tile_height = 4;
  spec.attribute("compression", compression);
  return spec;
}

bool writeFlat(const std::string& path, const OIIO::ImageSpec& spec) {
  std::vector<float> pixels(static_cast<std::size_t>(spec.image_pixels()) * spec.nchannels);
  // Values run from 0 to 3 in quarter steps, which half holds exactly. The cycle of 13 does not
  // line up with the 5 channels, so R is 0 in the first pixel and 1.25 in the second.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i % 13) * 0.25f;
  auto out = OIIO::ImageOutput::create(path);
  return out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()) && out->close();
}

bool writeDeep(const std::string& path, OIIO::ImageSpec spec) {
  spec.deep = true;
  OIIO::DeepData deep;
  deep.init(spec);
  // Counts repeat 0, 1, 2, so a third of the pixels are empty. They are set before the values,
  // which need the samples to exist.
  for (std::int64_t p = 0; p < spec.image_pixels(); ++p) deep.set_samples(p, static_cast<int>(p % 3));
  // With Z as channel 4 and ZBack as 5, sample 0 spans 3 to 3.5 and sample 1 spans 4 to 4.5: front
  // to back, without overlap.
  for (std::int64_t p = 0; p < spec.image_pixels(); ++p)
    for (int s = 0; s < deep.samples(p); ++s)
      for (int c = 0; c < spec.nchannels; ++c) deep.set_deep_value(p, c, s, 1.0f + s + 0.5f * c);
  auto out = OIIO::ImageOutput::create(path);
  return out && out->open(path, spec) && out->write_deep_image(deep) && out->close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FLAT_DIR DEEP_DIR\n", argv[0]);
    return 2;
  }
  const std::string flat = argv[1], deep = argv[2];
  bool ok = true;
  // Runs on through both loops: the 32 flat files take seed0 to seed31, the 12 deep ones seed32 to
  // seed43.
  int n = 0;
  for (const char* compression : {"none", "zip", "zips", "rle", "piz", "pxr24", "b44", "dwaa"})
    for (bool tiled : {false, true})
      for (OIIO::TypeDesc type : {OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT})
        ok &= writeFlat(flat + "/seed" + std::to_string(n++) + ".exr",
                        smallSpec({"R", "G", "B", "A", "Z"}, type, tiled, compression));
  // Deep files allow only the line-by-line compressions.
  for (const char* compression : {"none", "zips", "rle"})
    for (bool tiled : {false, true})
      for (const std::vector<std::string>& channels :
           {std::vector<std::string>{"R", "G", "B", "A", "Z", "ZBack"}, std::vector<std::string>{"A", "Z"}})
        ok &= writeDeep(deep + "/seed" + std::to_string(n++) + ".exr",
                        smallSpec(channels, OIIO::TypeDesc::FLOAT, tiled, compression));
  if (!ok) std::fprintf(stderr, "make_seeds: %s\n", OIIO::geterror().c_str());
  return ok ? 0 : 1;
}
