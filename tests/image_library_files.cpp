/*
 * Writes flat, deep and multi-part deep EXRs from callbacks that supply the pixel values, and
 * reads an image file back as floats, all directly through OpenImageIO. Each writer builds an
 * `ImageSpec`, gathers the values in memory, then opens, writes and closes the file. Both deep
 * writers share `deepSpec` and `deepData`. The writers report errors as fatal gtest failures,
 * while the reader returns an empty vector.
 */
#include "image_library_files.h"

#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

namespace iotest {

void writeFlatExr(const std::string& path, const std::vector<std::string>& channels, FileWindow display,
                  FileWindow data, const FileValue& value) {
  // The spec's own size and origin are the data window; the `full_` fields hold the display
  // window.
  OIIO::ImageSpec spec(data.width, data.height, static_cast<int>(channels.size()), OIIO::TypeDesc::FLOAT);
  spec.x = data.x;
  spec.y = data.y;
  spec.full_x = display.x;
  spec.full_y = display.y;
  spec.full_width = display.width;
  spec.full_height = display.height;
  spec.channelnames = channels;
  // -1 means none. The constructor may pick an alpha index from the channel count alone, which
  // need not fit the names given here.
  spec.alpha_channel = -1;
  spec.z_channel = -1;
  std::vector<float> pixels;
  // Channels vary fastest, then columns, then rows, as `write_image` expects. The callback gets
  // file coordinates: with `data.x` = 10 the first column is asked for as 10, not 0.
  for (int j = 0; j < data.height; ++j)
    for (int i = 0; i < data.width; ++i)
      for (std::size_t c = 0; c < channels.size(); ++c) pixels.push_back(value(static_cast<int>(c), data.x + i, data.y + j));
  auto out = OIIO::ImageOutput::create(path);
  // A fatal assertion leaves only this function; the calling test goes on unless it checks for the
  // failure itself.
  ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
  ASSERT_TRUE(out->close());
}

namespace {

OIIO::ImageSpec deepSpec(const std::vector<std::string>& channels, int width, int height, std::pair<int, int> origin) {
  OIIO::ImageSpec spec(width, height, static_cast<int>(channels.size()), OIIO::TypeDesc::FLOAT);
  spec.x = spec.full_x = origin.first;
  spec.y = spec.full_y = origin.second;
  spec.channelnames = channels;
  spec.alpha_channel = -1;
  spec.z_channel = -1;
  spec.deep = true;
  return spec;
}

OIIO::DeepData deepData(const OIIO::ImageSpec& spec, const DeepFileSamples& samples) {
  OIIO::DeepData deep;
  deep.init(spec);
  // `samples` is called once per pixel and its result kept, because every pixel's sample count is
  // set before the first value is stored. Pixel (1, 2) of an image 4 wide has index 2 * 4 + 1 = 9.
  std::vector<std::vector<std::vector<float>>> all;
  for (int y = 0; y < spec.height; ++y)
    for (int x = 0; x < spec.width; ++x) {
      all.push_back(samples(x, y));
      deep.set_samples(static_cast<std::int64_t>(all.size() - 1), static_cast<int>(all.back().size()));
    }
  // Each sample must hold at least one value per channel, as `c` runs over the channels of the
  // spec. A pixel without samples is simply passed over.
  for (std::size_t p = 0; p < all.size(); ++p)
    for (std::size_t s = 0; s < all[p].size(); ++s)
      for (int c = 0; c < spec.nchannels; ++c)
        deep.set_deep_value(static_cast<std::int64_t>(p), c, static_cast<int>(s), all[p][s][c]);
  return deep;
}

}  // namespace

void writeDeepExr(const std::string& path, const std::vector<std::string>& channels, int width, int height,
                  const DeepFileSamples& samples, bool tiled, std::pair<int, int> origin,
                  const std::string& compression) {
  OIIO::ImageSpec spec = deepSpec(channels, width, height, origin);
  if (!compression.empty()) spec.attribute("compression", compression);
  if (tiled) {
    spec.tile_width = 16;
    spec.tile_height = 16;
  }
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out && out->open(path, spec)) << OIIO::geterror();
  ASSERT_TRUE(out->write_deep_image(deepData(spec, samples))) << out->geterror();
  ASSERT_TRUE(out->close());
}

void writeDeepViewsExr(const std::string& path, const std::vector<std::string>& channels, int width, int height,
                       const std::vector<std::pair<std::string, DeepFileSamples>>& views) {
  std::vector<OIIO::ImageSpec> specs;
  for (const auto& [view, samples] : views) {
    specs.push_back(deepSpec(channels, width, height, {0, 0}));
    if (!view.empty()) specs.back().attribute("view", view);
    // The size is taken after the push, so a first part without a view is named "part1".
    specs.back().attribute("oiio:subimagename", view.empty() ? "part" + std::to_string(specs.size()) : view);
  }
  auto out = OIIO::ImageOutput::create(path);
  // All parts are declared in this one call, since a multi-part EXR has its headers ahead of any
  // pixels.
  ASSERT_TRUE(out && out->open(path, static_cast<int>(specs.size()), specs.data())) << OIIO::geterror();
  for (std::size_t v = 0; v < views.size(); ++v) {
    // The first part is already current after the opening call; only later ones need the append
    // step.
    if (v > 0) {
      ASSERT_TRUE(out->open(path, specs[v], OIIO::ImageOutput::AppendSubimage)) << out->geterror();
    }
    ASSERT_TRUE(out->write_deep_image(deepData(specs[v], views[v].second))) << out->geterror();
  }
  ASSERT_TRUE(out->close());
}

std::vector<float> pixels(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return {};
  const OIIO::ImageSpec& spec = in->spec();
  std::vector<float> values(static_cast<std::size_t>(spec.image_pixels()) * spec.nchannels);
  // The leading zeros choose subimage 0 and its full resolution level, so for a file of several
  // parts only the first is read.
  if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, values.data())) return {};
  return values;
}

}  // namespace iotest
