#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include "io_test_files.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A 32 x 16 image whose depth grows with the host row: Z = 100 + 10 * y,
// y counted up from the bottom (file scanline j is host row 15 - j).
std::string writeRamp(const iotest::TempFolder& folder, const std::string& name = "ramp.exr") {
  const std::string path = folder.file(name);
  iotest::writeFlatExr(path, {"R", "G", "B", "A", "Z"}, {0, 0, 32, 16}, {0, 0, 32, 16}, [](int c, int, int j) {
    return c < 4 ? 0.5f : 100.0f + 10.0f * static_cast<float>(15 - j);
  });
  return path;
}

std::string settingsOf(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  return in ? std::string(in->spec().get_string_attribute("sorvel:settings")) : std::string();
}

std::vector<float> pixels(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  if (!in) return {};
  std::vector<float> values(static_cast<std::size_t>(in->spec().image_pixels()) * in->spec().nchannels);
  if (!in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::FLOAT, values.data())) return {};
  return values;
}

}  // namespace

TEST(CliFocus, PicksTheDepthAtAPixelInEitherCoordinates) {
  iotest::TempFolder folder;
  const std::string ramp = writeRamp(folder), out = folder.file("out.exr");
  struct Case {
    std::string options, said, focalPlane;
  };
  const std::vector<Case> cases{
      {"--focus-at 3,2", "depth 120; focalPlane set to 120", "focalPlane 120"},
      {"--focus-at-image 3,2", "host pixel 3,13: depth 230", "focalPlane 230"},
      {"--focus-at 0,15 --set realWorldLens=1", "focalPlane set to 250 cm, with the real-world lens 2500 mm",
       "focalPlane 250"},
      {"--focus-at 5,5 --set focalPlane=7", "focalPlane set to 150", "focalPlane 150"},
  };
  for (const Case& c : cases) {
    const auto run = iotest::runSorvel("render --input " + ramp + " " + c.options + " -o " + out);
    ASSERT_EQ(run.status, 0) << c.options << "\n" << run.err;
    EXPECT_TRUE(contains(run.out, c.said)) << c.options << "\n" << run.out;
    EXPECT_TRUE(contains(settingsOf(out), c.focalPlane + "\n")) << c.options << "\n" << settingsOf(out);
  }
}

TEST(CliFocus, InverseDepthFocusesOnItsReciprocal) {
  iotest::TempFolder folder;
  const std::string path = folder.file("inverse.exr"), out = folder.file("out.exr");
  iotest::writeFlatExr(path, {"R", "Z"}, {0, 0, 4, 4}, {0, 0, 4, 4}, [](int c, int, int) { return c ? 0.0625f : 1.0f; });
  const auto run = iotest::runSorvel("render --input " + path + " --set depthStyle=1/z --focus-at 1,1 -o " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "depth 0.0625 (1/z, so a distance of 16)")) << run.out;
  EXPECT_TRUE(contains(settingsOf(out), "focalPlane 16\n")) << settingsOf(out);
}

TEST(CliFocus, DepthFromAnotherFile) {
  iotest::TempFolder folder;
  const std::string ramp = writeRamp(folder), out = folder.file("out.exr"), depth = folder.file("depth.exr");
  iotest::writeFlatExr(depth, {"distance"}, {0, 0, 32, 16}, {0, 0, 32, 16}, [](int, int x, int) {
    return 40.0f + static_cast<float>(x);
  });
  const auto run = iotest::runSorvel("render --input " + ramp + " --depth " + depth + ":distance --focus-at 2,2 -o " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "depth 42;")) << run.out;
}

TEST(CliFocus, BadPointsAreArgumentErrors) {
  iotest::TempFolder folder;
  const std::string ramp = writeRamp(folder), out = folder.file("out.exr");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"--focus-at 32,0", "--focus-at 32,0 (host coordinates) lies outside the image's 32x16 format"},
      {"--focus-at-image 0,16", "--focus-at-image 0,16 (file coordinates) lies outside"},
      {"--focus-at 1", "expected X,Y"},
      {"--focus-at-image a,b", "expected X,Y"},
  };
  for (const auto& [options, message] : cases) {
    const auto run = iotest::runSorvel("render --input " + ramp + " " + options + " -o " + out);
    EXPECT_EQ(run.status, 2) << options;
    EXPECT_TRUE(contains(run.err, message)) << options << "\n" << run.err;
  }
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"ramp.exr"});
}

TEST(CliOutput, SettingsFromAFrameRenderTheSameFrame) {
  iotest::TempFolder folder;
  const std::string ramp = writeRamp(folder), first = folder.file("first.exr"), second = folder.file("second.exr");
  const auto made = iotest::runSorvel("render --input " + ramp +
                                      " --set focalPlane=150 --set multiplier=6 --set 'kernelType=Aperture Blades'"
                                      " --set depthSlicesNearAndFar=10,50 -o " + first);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string settings = settingsOf(first);
  EXPECT_TRUE(contains(settings, "kernelType \"Aperture Blades\"\n")) << settings;
  EXPECT_TRUE(contains(settings, "depthSlicesNearAndFar {10 50}\n")) << settings;
  EXPECT_FALSE(contains(settings, "focusRegionSize")) << "only knobs that differ from their defaults";
  auto in = OIIO::ImageInput::open(first);
  EXPECT_EQ(in->spec().get_string_attribute("sorvel:version"), "1.4.6");
  const auto again = iotest::runSorvel("render --input " + ramp + " --settings-from " + first + " -o " + second);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(settingsOf(second), settings);
  EXPECT_EQ(pixels(second), pixels(first));
  const auto overridden =
      iotest::runSorvel("render --input " + ramp + " --settings-from " + first + " --set multiplier=2 -o " + second);
  ASSERT_EQ(overridden.status, 0) << overridden.err;
  EXPECT_TRUE(contains(settingsOf(second), "multiplier 2\n")) << "--set wins over the recorded settings";
  const auto unrecorded = iotest::runSorvel("render --input " + ramp + " --settings-from " + ramp + " -o " + second);
  EXPECT_EQ(unrecorded.status, 2);
  EXPECT_TRUE(contains(unrecorded.err, "records no settings")) << unrecorded.err;
  const auto missing = iotest::runSorvel("render --input " + ramp + " --settings-from " + folder.file("no.exr") +
                                         " -o " + second);
  EXPECT_EQ(missing.status, 3) << missing.err;
}

TEST(CliOutput, HalfStaysHalfAndMetadataIsCarried) {
  iotest::TempFolder folder;
  const std::string in = folder.file("in.exr"), out = folder.file("out.exr");
  OIIO::ImageSpec spec(8, 4, 2, OIIO::TypeDesc::HALF);
  spec.channelnames = {"R", "Z"};
  spec.channelformats = {OIIO::TypeDesc::HALF, OIIO::TypeDesc::FLOAT};
  spec.alpha_channel = spec.z_channel = -1;
  spec.attribute("Copyright", "Studio owner");
  spec.attribute("DateTime", "2024:05:06 07:08:09");
  spec.attribute("cameraModel", "Model 9");
  std::vector<float> values(8 * 4 * 2, 100.0f);
  auto file = OIIO::ImageOutput::create(in);
  ASSERT_TRUE(file->open(in, spec) && file->write_image(OIIO::TypeDesc::FLOAT, values.data()) && file->close());
  for (const auto& [option, red, depth] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"", "half", "float"}, {"--datatype float", "float", "float"}, {"--datatype half", "half", "half"}}) {
    const auto run = iotest::runSorvel("render --input " + in + " " + option + " -o " + out);
    ASSERT_EQ(run.status, 0) << option << "\n" << run.err;
    auto written = OIIO::ImageInput::open(out);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->spec().channelformat(0).c_str(), red) << option;
    EXPECT_EQ(written->spec().channelformat(1).c_str(), depth) << option;
    EXPECT_EQ(written->spec().get_string_attribute("Copyright"), "Studio owner");
    EXPECT_EQ(written->spec().get_string_attribute("DateTime"), "2024:05:06 07:08:09");
    EXPECT_EQ(written->spec().get_string_attribute("cameraModel"), "Model 9");
  }
}

TEST(CliOutput, AnUnknownExtensionIsAnArgumentError) {
  iotest::TempFolder folder;
  const std::string ramp = writeRamp(folder);
  for (const char* name : {"out.gif", "out", "out.exr.bak"}) {
    const auto run = iotest::runSorvel("render --input " + ramp + " -o " + folder.file(name));
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_TRUE(contains(run.err, "cannot tell the format")) << run.err;
  }
  const auto png = iotest::runSorvel("render --input " + ramp + " -o " + folder.file("out.png") + " --preview " +
                                     folder.file("look.png"));
  EXPECT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"look.png", "out.png", "ramp.exr"}));
}

TEST(CliProxy, HalfScaleHalvesTheBlur) {
  iotest::TempFolder folder;
  // A bright 4 x 4 square far behind the focal plane on black.
  const std::string spot = folder.file("spot.exr");
  iotest::writeFlatExr(spot, {"R", "G", "B", "A", "Z"}, {0, 0, 64, 64}, {0, 0, 64, 64}, [](int c, int x, int y) {
    const bool lit = x >= 30 && x < 34 && y >= 30 && y < 34;
    return c == 4 ? 1000.0f : (lit ? 1.0f : 0.0f);
  });
  // Width of the lit run across the middle scanline.
  auto litWidth = [&](const std::string& path, const std::string& proxy) {
    const auto run = iotest::runSorvel("render --input " + spot + " --set focalPlane=10 --set multiplier=24" + proxy +
                                       " --channels R -o " + path);
    EXPECT_EQ(run.status, 0) << run.err;
    auto in = OIIO::ImageInput::open(path);
    const int w = in->spec().width, h = in->spec().height;
    std::vector<float> values(static_cast<std::size_t>(w) * h);
    in->read_image(0, 0, 0, 1, OIIO::TypeDesc::FLOAT, values.data());
    int lit = 0;
    for (int x = 0; x < w; ++x) lit += values[static_cast<std::size_t>(h / 2) * w + x] > 1e-4f;
    return std::make_pair(w, lit);
  };
  const auto [fullWidth, full] = litWidth(folder.file("full.exr"), "");
  const auto [halfWidth, half] = litWidth(folder.file("half.exr"), " --proxy 0.5");
  EXPECT_EQ(fullWidth, 64);
  EXPECT_EQ(halfWidth, 32);
  EXPECT_GT(full, 20) << "a 24 pixel blur of a 4 pixel square";
  EXPECT_NEAR(half, full / 2.0, 2.0) << "the blur shrinks with the resolution";
}

TEST(CliInfo, ReportsWindowsChannelsAndDepth) {
  iotest::TempFolder folder;
  const std::string path = folder.file("info.exr");
  iotest::writeFlatExr(path, {"R", "Z"}, {10, 20, 8, 4}, {12, 21, 4, 2}, [](int c, int x, int) {
    return c ? 0.01f * static_cast<float>(x) : 1.0f;
  });
  const auto run = iotest::runSorvel("info " + path);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line : {"format  8x4", "display window starts at 10,20", "box     2,1 to 6,3 (4x2)",
                           "R float, Z float", "range 0.12 to 0.15", "looks like 1/z"})
    EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
  EXPECT_EQ(iotest::runSorvel("info " + folder.file("absent.exr")).status, 3);
  EXPECT_EQ(iotest::runSorvel("info " + path + " --depth-channel Q").status, 2);
}

