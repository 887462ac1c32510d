/*
 * Runs the sorvel command line on small images made on the spot and checks its exit status, its
 * messages and the files it writes. Each test has a temporary folder of its own, writes its input
 * there, passes one command string to iotest::runSorvel and reads the result back through
 * OpenImageIO or the helpers below. Across the tests, status 0 is success, 2 a refused request and
 * 3 an input file that does not exist. A run's status is checked before its output is read, since
 * the helpers report an unreadable file as an empty result. Where output names are reused within a
 * test, the checks on one run must come before the next run overwrites its file.
 */
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <tuple>

#include "image_library_files.h"
#include "io_test_files.h"

namespace {

// Matches anywhere in the text, so an expected value that could be the start of a longer number
// needs a delimiter after it, such as the newline the settings checks append.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A 32 x 16 image whose depth grows with the host row: Z = 100 + 10 * y,
// y counted up from the bottom (file scanline j is host row 15 - j).
std::string writeRamp(const iotest::TempFolder& folder, const std::string& name = "ramp.exr") {
  const std::string path = folder.file(name);
  // The first window is the display window and the second the data window, each as x, y, width,
  // height. The callback gets the index into the channel list, so c == 4 is Z and alpha is 0.5
  // like the colours. Z runs from 250 on the top scanline (j = 0) down to 100 on the bottom one (j
  // = 15).
  iotest::writeFlatExr(path, {"R", "G", "B", "A", "Z"}, {0, 0, 32, 16}, {0, 0, 32, 16}, [](int c, int, int j) {
    return c < 4 ? 0.5f : 100.0f + 10.0f * static_cast<float>(15 - j);
  });
  return path;
}

// Returns the settings recorded in the header, one "name value" per line. A file that cannot be
// opened and a file without the attribute both give an empty string, so callers assert the run's
// status first.
std::string settingsOf(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  return in ? std::string(in->spec().get_string_attribute("sorvel:settings")) : std::string();
}

// Reads all channels of the first subimage, interleaved and converted to float whatever type is
// stored. Failure gives an empty vector, and two empty vectors compare equal, so a comparison
// means something only after the runs that wrote the files have been asserted to succeed.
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
  // The same numbers give different depths because the two options count y from opposite ends.
  // Host row 2 holds 100 + 10 * 2 = 120, while file scanline 2 is host row 15 - 2 = 13 and holds
  // 230. Host row 15 gives 250 cm, which is 2500 mm for the real-world lens. In the last case the
  // picked 150 replaces the 7 given by --set.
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
    // The newline closes the value, so that "focalPlane 120" cannot match a longer number such as
    // 1200.
    EXPECT_TRUE(contains(settingsOf(out), c.focalPlane + "\n")) << c.options << "\n" << settingsOf(out);
  }
}

TEST(CliFocus, InverseDepthFocusesOnItsReciprocal) {
  iotest::TempFolder folder;
  const std::string path = folder.file("inverse.exr"), out = folder.file("out.exr");
  // Z is 0.0625 everywhere, a power of two whose reciprocal is exactly 16, so both print without
  // rounding. The message quotes the stored value, but the recorded focalPlane has to be the
  // distance.
  iotest::writeFlatExr(path, {"R", "Z"}, {0, 0, 4, 4}, {0, 0, 4, 4}, [](int c, int, int) { return c ? 0.0625f : 1.0f; });
  const auto run = iotest::runSorvel("render --input " + path + " --set depthStyle=1/z --focus-at 1,1 -o " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "depth 0.0625 (1/z, so a distance of 16)")) << run.out;
  EXPECT_TRUE(contains(settingsOf(out), "focalPlane 16\n")) << settingsOf(out);
}

TEST(CliFocus, DepthFromAnotherFile) {
  iotest::TempFolder folder;
  const std::string ramp = writeRamp(folder), out = folder.file("out.exr"), depth = folder.file("depth.exr");
  // This depth varies along x, unlike the ramp's. At 2,2 it is 40 + 2 = 42 where the ramp has 120,
  // so the number reported shows which file was read. The channel name follows the path after a
  // colon.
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
  // The image spans 0 to 31 in x and 0 to 15 in y, so 32 and 16 are the first coordinates outside.
  // The other two cases fail earlier, as text that is not a pair of numbers.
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
  // The input is all that remains: a refused run must leave neither an output nor a partly written
  // file behind.
  EXPECT_EQ(folder.entries(), std::vector<std::string>{"ramp.exr"});
}

TEST(CliOutput, SettingsFromAFrameRenderTheSameFrame) {
  iotest::TempFolder folder;
  const std::string ramp = writeRamp(folder), first = folder.file("first.exr"), second = folder.file("second.exr");
  // The inner quotes keep the kernel name, which contains a space, in one argument. The settings
  // chosen cover a number, a string and a pair, which are recorded in different forms: plain, in
  // quotes and in braces.
  const auto made = iotest::runSorvel("render --input " + ramp +
                                      " --set focalPlane=150 --set multiplier=6 --set 'kernelType=Aperture Blades'"
                                      " --set depthSlicesNearAndFar=10,50 -o " + first);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string settings = settingsOf(first);
  EXPECT_TRUE(contains(settings, "kernelType \"Aperture Blades\"\n")) << settings;
  EXPECT_TRUE(contains(settings, "depthSlicesNearAndFar {10 50}\n")) << settings;
  EXPECT_FALSE(contains(settings, "focusRegionSize")) << "only knobs that differ from their defaults";
  auto in = OIIO::ImageInput::open(first);
  // The version is spelled out here, so this line has to change together with the one sorvel
  // records.
  EXPECT_EQ(in->spec().get_string_attribute("sorvel:version"), "1.4.6");
  const auto again = iotest::runSorvel("render --input " + ramp + " --settings-from " + first + " -o " + second);
  ASSERT_EQ(again.status, 0) << again.err;
  // Both checks are needed: equal settings show that the record survives a round trip, equal
  // pixels that it is enough to reproduce the frame exactly. They must precede the next run, which
  // overwrites the second file.
  EXPECT_EQ(settingsOf(second), settings);
  EXPECT_EQ(pixels(second), pixels(first));
  const auto overridden =
      iotest::runSorvel("render --input " + ramp + " --settings-from " + first + " --set multiplier=2 -o " + second);
  ASSERT_EQ(overridden.status, 0) << overridden.err;
  EXPECT_TRUE(contains(settingsOf(second), "multiplier 2\n")) << "--set wins over the recorded settings";
  // The ramp opens but was not written by sorvel, so it carries no settings and the request is
  // refused with 2. The missing file below fails on opening instead, which is status 3.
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
  // The channel names were replaced after construction, so any alpha or depth position the
  // constructor assigned to its default names is cleared.
  spec.alpha_channel = spec.z_channel = -1;
  spec.attribute("Copyright", "Studio owner");
  spec.attribute("DateTime", "2024:05:06 07:08:09");
  spec.attribute("cameraModel", "Model 9");
  // A constant value is enough here, as only channel types and metadata are checked. The floats
  // are converted to each channel's own format on writing.
  std::vector<float> values(8 * 4 * 2, 100.0f);
  auto file = OIIO::ImageOutput::create(in);
  ASSERT_TRUE(file->open(in, spec) && file->write_image(OIIO::TypeDesc::FLOAT, values.data()) && file->close());
  // Without an option each channel keeps its type from the input, so half colour and float depth
  // stay mixed. With --datatype one type applies to both, depth included.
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

// Every compression, level and tiling writes the frame the default writes:
// the lossless ones bit for bit, the lossy ones close to it.
TEST(CliOutput, CompressionsLevelsAndTilesWriteTheSameFrame) {
  iotest::TempFolder folder;
  // The string ends in "-o " so that a path can be appended directly, with further options after
  // it.
  const std::string ramp = writeRamp(folder), render = "render --input " + ramp + " --set multiplier=6 -o ";
  ASSERT_EQ(iotest::runSorvel(render + folder.file("zip.exr")).status, 0);
  const std::vector<float> reference = pixels(folder.file("zip.exr"));
  ASSERT_FALSE(reference.empty());
  // The number is the expected tile width, where 0 means the file is stored in scanlines. The B44
  // pair is tested with half data because those schemes compress half channels only and store
  // float ones as they are.
  for (const auto& [options, compression, tile, lossless] : std::vector<std::tuple<std::string, std::string, int, bool>>{
           {"--compression none", "none", 0, true},
           {"--compression zips", "zips", 0, true},
           {"--compression rle", "rle", 0, true},
           {"--compression piz --tiles 8", "piz", 8, true},
           {"--compression zip --compression-level 9 --tiles 64", "zip", 64, true},
           {"--compression pxr24", "pxr24", 0, false},
           {"--compression b44 --datatype half", "b44", 0, false},
           {"--compression b44a --datatype half", "b44a", 0, false},
           {"--compression dwaa --compression-level 10", "dwaa", 0, false},
           {"--compression dwab --tiles 16", "dwab", 16, false}}) {
    const std::string out = folder.file("out.exr");
    const auto run = iotest::runSorvel(render + out + " " + options);
    ASSERT_EQ(run.status, 0) << options << "\n" << run.err;
    auto in = OIIO::ImageInput::open(out);
    ASSERT_TRUE(in) << options;
    EXPECT_EQ(in->spec().get_string_attribute("compression"), compression) << options;
    EXPECT_EQ(in->spec().tile_width, tile) << options;
    // Closes the file before pixels opens it again and before the next case writes to the same
    // path.
    in.reset();
    const std::vector<float> written = pixels(out);
    ASSERT_EQ(written.size(), reference.size()) << options;
    if (lossless) {
      EXPECT_EQ(written, reference) << options;
      continue;
    }
    // The allowance is 1% of the reference plus 0.001, so 2.501 at a depth of 250 and 0.006 at a
    // colour of 0.5. The constant part keeps values near zero from needing an exact match. The
    // assertion ends the test at the first bad value instead of reporting thousands.
    for (std::size_t i = 0; i < written.size(); ++i)
      ASSERT_NEAR(written[i], reference[i], 0.01f * std::fabs(reference[i]) + 1e-3f) << options << " value " << i;
  }
  // What a level means depends on the compression: piz has none, zip takes 1 to 9 and dwab a
  // quality above 0. The second case names no compression, and the message shows that zip's range
  // applies then.
  for (const auto& [options, message] : std::vector<std::pair<std::string, std::string>>{
           {"--compression piz --compression-level 3", "--compression-level: the compression piz takes no level"},
           {"--compression-level 12", "--compression-level: zip's level is a whole number from 1 (fastest) to 9 "
                                      "(smallest), not 12"},
           {"--compression dwab --compression-level 0", "dwab's level is a quality above 0"},
           {"--tiles 0", "--tiles"}}) {
    const auto run = iotest::runSorvel(render + folder.file("never.exr") + " " + options);
    EXPECT_EQ(run.status, 2) << options;
    EXPECT_TRUE(contains(run.err, message)) << options << "\n" << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("never.exr")));
}

// TIFF names no channels but colour and alpha: the names written come back
// through sorvel, so the TIFF renders again as the EXR it came from.
TEST(CliOutput, ATiffKeepsItsChannelNamesAndAlphaAndRendersAgain) {
  iotest::TempFolder folder;
  const std::string exr = folder.file("in.exr"), tiff = folder.file("out.tif");
  // Z follows the scanline, and the other channels hold 0.1 * (c + 1 + x % 3): at x = 2, A is 0.3
  // and mask.A is 0.8. Channels differ from each other at any given pixel, so names attached to
  // the wrong data would change the render.
  iotest::writeFlatExr(exr, {"A", "B", "G", "R", "Z", "mask.A"}, {0, 0, 32, 16}, {0, 0, 32, 16}, [](int c, int x, int j) {
    return c == 4 ? 100.0f + 10.0f * static_cast<float>(j) : 0.1f * static_cast<float>(c + 1 + x % 3);
  });
  ASSERT_EQ(iotest::runSorvel("render --input " + exr + " -o " + tiff).status, 0);
  auto in = OIIO::ImageInput::open(tiff);
  ASSERT_TRUE(in);
  // The input lists A first, but the output is ordered R, G, B, A, which puts alpha at index 3.
  // The description holds the full name list, from which the info command below gets Z and mask.A
  // back.
  EXPECT_EQ(in->spec().alpha_channel, 3);
  EXPECT_EQ(in->spec().get_string_attribute("ImageDescription"), "sorvel channels: R,G,B,A,Z,mask.A");
  in.reset();
  const auto info = iotest::runSorvel("info " + tiff);
  EXPECT_TRUE(contains(info.out, "channels  R float, G float, B float, A float, Z float, mask.A float")) << info.out;
  // The matte is asked for by name, so the render from the TIFF depends on mask.A having been
  // recovered.
  const std::string again = " --set multiplier=5 --set defocusMatteChannel=mask.A -o ";
  ASSERT_EQ(iotest::runSorvel("render --input " + tiff + again + folder.file("from-tiff.exr")).status, 0);
  ASSERT_EQ(iotest::runSorvel("render --input " + exr + again + folder.file("from-exr.exr")).status, 0);
  // Exact equality also relies on the first render, made without any settings, passing the pixels
  // through unchanged.
  EXPECT_EQ(pixels(folder.file("from-tiff.exr")), pixels(folder.file("from-exr.exr")));
}

TEST(CliOutput, AnUnknownExtensionIsAnArgumentError) {
  iotest::TempFolder folder;
  const std::string ramp = writeRamp(folder);
  // Only the last extension counts, so "out.exr.bak" is refused even though it contains ".exr".
  for (const char* name : {"out.gif", "out", "out.exr.bak"}) {
    const auto run = iotest::runSorvel("render --input " + ramp + " -o " + folder.file(name));
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_TRUE(contains(run.err, "cannot tell the format")) << run.err;
  }
  const auto png = iotest::runSorvel("render --input " + ramp + " -o " + folder.file("out.png") + " --preview " +
                                     folder.file("look.png"));
  EXPECT_EQ(png.status, 0) << png.err;
  // The listing covers the refused runs as well: none of their three names may appear beside the
  // two images of the last run.
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"look.png", "out.png", "ramp.exr"}));
}

// With the blur set in pixels or by the real-world lens alike: the lens's
// film back spans the full-size frame, so its blur shrinks once too.
TEST(CliProxy, HalfScaleHalvesTheBlur) {
  iotest::TempFolder folder;
  // A bright 4 x 4 square far behind the focal plane on black.
  const std::string spot = folder.file("spot.exr");
  // The square covers 30 to 33 on both axes, centred in the 64 pixels, so the middle scanline
  // crosses it at full and at half size. Z is 1000 for lit and black pixels alike, which gives the
  // whole image one blur size.
  iotest::writeFlatExr(spot, {"R", "G", "B", "A", "Z"}, {0, 0, 64, 64}, {0, 0, 64, 64}, [](int c, int x, int y) {
    const bool lit = x >= 30 && x < 34 && y >= 30 && y < 34;
    return c == 4 ? 1000.0f : (lit ? 1.0f : 0.0f);
  });
  // Width of the lit run across the middle scanline.
  auto litWidth = [&](const std::string& path, const std::string& lens, const std::string& proxy) {
    const auto run = iotest::runSorvel("render --input " + spot + " --set focalPlane=10 " + lens + proxy +
                                       " --channels R -o " + path);
    // This is an EXPECT because the lambda returns a value, and gtest's ASSERT macros need a
    // function returning void.
    EXPECT_EQ(run.status, 0) << run.err;
    auto in = OIIO::ImageInput::open(path);
    const int w = in->spec().width, h = in->spec().height;
    std::vector<float> values(static_cast<std::size_t>(w) * h);
    in->read_image(0, 0, 0, 1, OIIO::TypeDesc::FLOAT, values.data());
    int lit = 0;
    // The output has the single channel R, so row * w + x addresses a pixel directly. Each
    // comparison adds 0 or 1, and the small threshold leaves out negligible traces at the edge of
    // the blur.
    for (int x = 0; x < w; ++x) lit += values[static_cast<std::size_t>(h / 2) * w + x] > 1e-4f;
    return std::make_pair(w, lit);
  };
  for (const std::string lens : {"--set multiplier=24", "--set realWorldLens=1 --set focalLength=50 --set fStop=8"}) {
    const auto [fullWidth, full] = litWidth(folder.file("full.exr"), lens, "");
    const auto [halfWidth, half] = litWidth(folder.file("half.exr"), lens, " --proxy 0.5");
    EXPECT_EQ(fullWidth, 64);
    EXPECT_EQ(halfWidth, 32);
    EXPECT_GT(full, 20) << lens << ": a blur of over 16 pixels of a 4 pixel square";
    // Whole pixels are counted, so the halves cannot match exactly: a full width of 28 accepts 12
    // to 16. A blur left at full size would stay well outside that range.
    EXPECT_NEAR(half, full / 2.0, 2.0) << lens << ": the blur shrinks with the resolution";
  }
}

TEST(CliInfo, ReportsWindowsChannelsAndDepth) {
  iotest::TempFolder folder;
  const std::string path = folder.file("info.exr");
  // The box is reported relative to the display window: 12 - 10 = 2 and 21 - 20 = 1, with 6 and 3
  // as exclusive ends. One row is free above and below, so it reads the same whichever way y is
  // counted. The callback's x is the file coordinate, 12 to 15, hence the depth range 0.12 to
  // 0.15.
  iotest::writeFlatExr(path, {"R", "Z"}, {10, 20, 8, 4}, {12, 21, 4, 2}, [](int c, int x, int) {
    return c ? 0.01f * static_cast<float>(x) : 1.0f;
  });
  const auto run = iotest::runSorvel("info " + path);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line : {"format  8x4", "display window starts at 10,20", "box     2,1 to 6,3 (4x2)",
                           "R float, Z float", "range 0.12 to 0.15", "looks like 1/z"})
    EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
  // An absent file is status 3, while a channel the file does not have is an argument error,
  // status 2.
  EXPECT_EQ(iotest::runSorvel("info " + folder.file("absent.exr")).status, 3);
  EXPECT_EQ(iotest::runSorvel("info " + path + " --depth-channel Q").status, 2);
}


// A uint16 PNG depth map in millimetres, 0 where nothing was hit, stands in
// for the input's own depth in cm: read 0 to 1 as the image library gives it,
// times 6553.5, 0 taken as no depth (infinitely far).
TEST(CliDepth, AnIntegerDepthMapScaledWithNoDepthPixels) {
  iotest::TempFolder folder;
  constexpr int width = 32, height = 16;
  // Depth rises from 100 cm to 350 cm at x = 25, and the last six columns are infinitely far.
  auto depthCm = [](int x) { return x < 26 ? 100.0f + 10.0f * static_cast<float>(x) : INFINITY; };
  const std::string scene = folder.file("scene.exr"), map = folder.file("depth.png");
  iotest::writeFlatExr(scene, {"R", "G", "B", "A", "Z"}, {0, 0, width, height}, {0, 0, width, height},
                       [&](int c, int x, int y) {
                         // Every ninth diagonal is a highlight of 8 among values of 0.1 to 0.3, so
                         // a pixel blurred by the wrong amount shows up clearly in the comparison.
                         if (c == 4) return depthCm(x);
                         return c == 3 ? 1.0f : (x + y) % 9 == 0 ? 8.0f : 0.1f * static_cast<float>(c + 1);
                       });
  std::vector<std::uint16_t> millimetres;
  // Infinity is tested before the cast, since converting it to an integer is undefined. The finite
  // depths become whole numbers from 1000 to 3500, so nothing is lost. Read back, 2000 becomes
  // 2000 / 65535 * 6553.5 = 200 cm, which is the focal plane used below.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      millimetres.push_back(std::isinf(depthCm(x)) ? 0 : static_cast<std::uint16_t>(depthCm(x) * 10.0f));
  auto png = OIIO::ImageOutput::create(map);
  ASSERT_TRUE(png && png->open(map, OIIO::ImageSpec(width, height, 1, OIIO::TypeDesc::UINT16)));
  ASSERT_TRUE(png->write_image(OIIO::TypeDesc::UINT16, millimetres.data()));
  png->close();

  const std::string render = "render --input " + scene + " --set focalPlane=200 --set focusRegionSize=20 " +
                             "--set multiplier=6 --channels R,G,B,A -o ";
  ASSERT_EQ(iotest::runSorvel(render + folder.file("own.exr")).status, 0);
  const auto run = iotest::runSorvel(render + folder.file("mapped.exr") + " --depth " + map +
                                     ":Y --depth-scale 6553.5 --depth-none 0");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<float> own = pixels(folder.file("own.exr")), mapped = pixels(folder.file("mapped.exr"));
  ASSERT_EQ(own.size(), mapped.size());
  // The scaled integers may differ from the original floats by rounding, so the match is near
  // rather than exact: 0.0001 for values up to 1, and in proportion above that, as 0.0008 for a
  // highlight of 8.
  for (std::size_t i = 0; i < own.size(); ++i) EXPECT_NEAR(mapped[i], own[i], 1e-4f * std::max(1.0f, own[i])) << i;

  struct Case {
    std::string options, expected;
  };
  // The first case has scale but no depth file to apply it to. The second combines a no-depth
  // value with 1/z depth, and the third gives an offset that parses as a number but is not finite.
  const Case refused[] = {
      {" --depth-scale 2", "a depth scale, offset or no-depth value is for a depth file (--depth)"},
      {" --depth " + map + ":Y --depth-none 0 --set depthStyle=1/z", "a no-depth value makes pixels infinitely far"},
      {" --depth " + map + ":Y --depth-offset inf", "--depth-offset: expected a finite number"},
  };
  for (const Case& c : refused) {
    const auto r = iotest::runSorvel(render + folder.file("refused.exr") + c.options);
    EXPECT_EQ(r.status, 2) << c.options;
    EXPECT_TRUE(contains(r.err, c.expected)) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("refused.exr")));
}

// --camera-from takes the lens from the attributes a file's header records
// (OpenEXR's standard names: focus in metres, aperture in f-stops), the knobs
// giving what it lacks, as --camera with those values would.
TEST(CliCamera, TheLensAFileRecords) {
  iotest::TempFolder folder;
  const std::string ramp = writeRamp(folder), out = folder.file("out.exr"), same = folder.file("same.exr");
  // Copies the ramp under a new name with the header edited by the callback. The pixels stay the
  // same, so the files differ only in what they record about the lens.
  auto withAttributes = [&](const std::string& name, auto&& set) {
    OIIO::ImageBuf image(ramp);
    set(image.specmod());
    const std::string path = folder.file(name);
    EXPECT_TRUE(image.write(path)) << image.geterror();
    return path;
  };
  // The units are mixed: focus is in metres, so 1.5 must match focus=150 in the --camera run
  // below, while focal length and sensor size carry over as they are. The sensor is one attribute
  // of two floats, which supplies both haperture and vaperture.
  const std::string lens = withAttributes("lens.exr", [](OIIO::ImageSpec& spec) {
    spec.attribute("effectiveFocalLength", 50.0f);
    spec.attribute("aperture", 1.4f);
    spec.attribute("focus", 1.5f);
    const float sensor[] = {36.0f, 20.25f};
    spec.attribute("sensorOverallDimensions", OIIO::TypeDesc(OIIO::TypeDesc::FLOAT, OIIO::TypeDesc::VEC2), sensor);
  });
  const std::string focusOnly = withAttributes("focus.exr", [](OIIO::ImageSpec& spec) { spec.attribute("focus", 1.5f); });
  // The input is the plain ramp, which records no lens, so the lens can come only from the camera
  // option added to each run.
  const std::string render = "render --input " + ramp + " --set realWorldLens=1 --set max_kernelsize=16 ";

  const auto recorded = iotest::runSorvel(render + "--camera-from " + lens + " -o " + out);
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  EXPECT_FALSE(contains(recorded.err, "records no")) << recorded.err;
  ASSERT_EQ(iotest::runSorvel(render + "--camera focal=50,haperture=36,vaperture=20.25,focus=150,fstop=1.4 -o " + same)
                .status,
            0);
  EXPECT_EQ(pixels(out), pixels(same)) << "focus 1.5 m is 150 scene units in cm";

  // A file with just some of the attributes is accepted. The run succeeds and names on the error
  // stream what it takes from the knobs, unlike the complete lens above, which must produce no
  // such message.
  const auto partial = iotest::runSorvel(render + "--camera-from " + focusOnly + " -o " + out);
  EXPECT_EQ(partial.status, 0) << partial.err;
  EXPECT_TRUE(contains(partial.err, "'" + focusOnly + "' records no focal length (focalLength), film back "
                                    "(apertureWidth, apertureHeight), f-stop (fStop): the camera takes them from "
                                    "the knobs"))
      << partial.err;

  // With none of the attributes present there is no lens to complete, so the run is refused and
  // writes nothing.
  const auto none = iotest::runSorvel(render + "--camera-from " + ramp + " -o " + folder.file("none.exr"));
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(contains(none.err, "'" + ramp + "' records no lens: it has none of the attributes")) << none.err;
  EXPECT_FALSE(std::filesystem::exists(folder.file("none.exr")));
}
