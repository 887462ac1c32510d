/*
 * Runs the sorvel program on tiny images under a chosen OCIO configuration and checks that the
 * right colour curve reaches previews, outputs and inputs. Helpers write a small configuration and
 * a grey ramp into a temporary folder, runWithConfig starts the program with OCIO set or unset,
 * and codesOf reads back the stored 8-bit codes. Expected codes are worked out here, from a linear
 * EXR or from the source codes. The ramp and the PNG input are rendered in focus, so a changed
 * pixel points to colour handling. Unknown names must end with status 2 and leave no files.
 */
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "image_library_files.h"
#include "io_test_files.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A colour configuration as a studio writes one: two displays, power-curve
// colour spaces, sRGB an alias of one of them.
constexpr const char* kTinyConfig = R"(ocio_profile_version: 2
roles:
  scene_linear: lin
  default: lin
  data: raw
file_rules:
  - !<Rule> {name: Default, colorspace: default}
displays:
  Monitor:
    - !<View> {name: Gamma, colorspace: g22}
    - !<View> {name: Raw, colorspace: raw}
  Projector:
    - !<View> {name: Film, colorspace: g26}
colorspaces:
  - !<ColorSpace> {name: lin}
  - !<ColorSpace> {name: raw, isdata: true}
  - !<ColorSpace>
    name: g22
    to_scene_reference: !<ExponentTransform> {value: 2.2}
  - !<ColorSpace>
    name: g26
    to_scene_reference: !<ExponentTransform> {value: 2.6}
)";

// sorvel with $OCIO naming `config` (none: unset, the built-in configuration).
iotest::CommandResult runWithConfig(const std::string& config, const std::string& arguments) {
  // An empty config removes any OCIO variable the test process inherited, so the built-in cases
  // give the same result on a machine that has one set.
  return iotest::runProgram("env " + (config.empty() ? std::string("-u OCIO") : "OCIO=" + config),
                            SORVEL_BINARY " " + arguments);
}

std::string writeTinyConfig(const iotest::TempFolder& folder) {
  const std::string path = folder.file("tiny.ocio");
  iotest::writeText(path, kTinyConfig);
  return path;
}

// 16 x 4 pixels of grey ramps in R, G, B, alpha 1, depth 100 everywhere.
std::string writeGreyRamp(const iotest::TempFolder& folder) {
  const std::string path = folder.file("ramp.exr");
  iotest::writeFlatExr(path, {"R", "G", "B", "A", "Z"}, {0, 0, 16, 4}, {0, 0, 16, 4}, [](int c, int x, int y) {
    if (c == 3) return 1.0f;
    if (c == 4) return 100.0f;
    // The largest value is (15 + 16 * 3 + 2) / 70 = 0.929 and the smallest 0, so no code is
    // clipped. Neighbouring channels differ by 1/70, which makes swapped channels visible.
    return static_cast<float>(x + 16 * y + c) / 70.0f;
  });
  return path;
}

// An in-focus render gives its input back.
const std::string kInFocus = " --set focalPlane=100 ";

// The codes as stored: a PNG's colour unassociated from its alpha.
std::vector<unsigned char> codesOf(const std::string& path, int channels) {
  OIIO::ImageSpec asStored;
  // Without this hint OpenImageIO multiplies a PNG's colour by its alpha on reading, and at low
  // alpha the rounded result could not be compared with the codes in the file.
  asStored.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &asStored);
  if (!in) return {};
  std::vector<unsigned char> codes(static_cast<std::size_t>(in->spec().image_pixels()) * channels);
  if (!in->read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, codes.data())) return {};
  return codes;
}

// Clamping comes first, so values above 1 give 255 and negative ones 0. Halves round up: 0.5 * 255
// = 127.5 gives 128.
int code(double encoded) { return static_cast<int>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255.0)); }

double srgb(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

// The configuration raises codes to gamma to get linear values, so the display direction takes the
// inverse power: for 2.2, v = 0.5 gives 0.7297, code 186. The max keeps pow from returning NaN on
// a negative base.
std::function<double(double)> power(double gamma) {
  return [gamma](double v) { return std::pow(std::max(v, 0.0), 1.0 / gamma); };
}

TEST(CliColour, PreviewsAreShownThroughADisplaysViewOfTheConfiguration) {
  iotest::TempFolder folder;
  const std::string ramp = writeGreyRamp(folder), config = writeTinyConfig(folder);
  struct Case {
    bool tiny;
    std::string options;
    std::function<double(double)> encode;
  };
  // With no options the first display and its first view apply: Monitor with Gamma, hence 2.2. The
  // lower-case projector has to match Projector and take Film, its single view.
  // --preview-colorspace names a space directly, without a display.
  const std::vector<Case> cases{
      {false, "", srgb},
      {false, "--view-transform raw", [](double v) { return v; }},
      {true, "", power(2.2)},
      {true, "--display projector", power(2.6)},
      {true, "--display Monitor --view-transform Raw", [](double v) { return v; }},
      {true, "--preview-colorspace g26", power(2.6)},
  };
  for (const Case& c : cases) {
    const std::string preview = folder.file("preview.png");
    const auto run = runWithConfig(c.tiny ? config : "", "render --input " + ramp + kInFocus + c.options +
                                                             " --preview " + preview + " -o " + folder.file("out.exr"));
    ASSERT_EQ(run.status, 0) << c.options << "\n" << run.err;
    const std::vector<float> linear = iotest::pixels(folder.file("out.exr"));  // R, G, B, A, Z
    const std::vector<unsigned char> shown = codesOf(preview, 3);
    ASSERT_EQ(shown.size() / 3, linear.size() / 5) << c.options;
    int worst = 0;
    for (std::size_t p = 0; p < shown.size() / 3; ++p)
      for (int ch = 0; ch < 3; ++ch)
        worst = std::max(worst, std::abs(shown[p * 3 + ch] - code(c.encode(linear[p * 5 + ch]))));
    // One code of slack covers rounding differences. It still separates the curves: the ramp value
    // 35 / 70 = 0.5 is 188 in sRGB and 186 with power 2.2.
    EXPECT_LE(worst, 1) << (c.tiny ? "$OCIO " : "built-in ") << c.options;
  }
}

// The two demos differ in --view-transform alone. In the Raw one the PNG's red code must be the
// EXR's linear red scaled to 255, and the contact sheet must differ from the standard one, which
// shows that it takes the option too.
TEST(CliColour, TheDemosPicturesAndContactSheetTakeTheView) {
  iotest::TempFolder folder;
  const std::string standard = folder.file("standard"), raw = folder.file("raw");
  ASSERT_EQ(runWithConfig("", "demo " + standard + " --width 32 --height 18 --threads 1 --quiet").status, 0);
  const auto run =
      runWithConfig("", "demo " + raw + " --width 32 --height 18 --threads 1 --quiet --view-transform Raw");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<float> scene = iotest::pixels(raw + "/scene.exr");  // R, G, B, A, Z
  const std::vector<unsigned char> shown = codesOf(raw + "/scene.png", 3);
  ASSERT_EQ(shown.size() / 3, scene.size() / 5);
  for (std::size_t p = 0; p < shown.size() / 3; ++p) ASSERT_EQ(shown[p * 3], code(scene[p * 5])) << "pixel " << p;
  EXPECT_NE(codesOf(raw + "/contact-sheet.png", 3), codesOf(standard + "/contact-sheet.png", 3));
}

TEST(CliColour, NamesTheConfigurationLacksAreArgumentErrorsBeforeAnythingIsWritten) {
  iotest::TempFolder folder;
  const std::string ramp = writeGreyRamp(folder), config = writeTinyConfig(folder);
  const std::string render = "render --input " + ramp + " -o " + folder.file("out.exr") + " ";
  const std::string preview = " --preview " + folder.file("p.png");
  struct Case {
    std::string config, arguments, message;
  };
  // The PNG output case passes no colour option: the format alone asks for sRGB, which the tiny
  // configuration does not list. The case expecting "excludes" gives a colour space and a display
  // together, two rival ways to choose the preview's encoding.
  const std::vector<Case> cases{
      {"", render + preview + " --display TV", "no display 'TV' in the built-in colour configuration (it has sRGB)"},
      {config, render + preview + " --view-transform Film",
       "the display 'Monitor' of the colour configuration $OCIO ('" + config +
           "') has no view 'Film' (it has Gamma, Raw)"},
      {config, render + preview + " --preview-colorspace sRGB", "no colour space 'sRGB'"},
      {config, render + preview + " --preview-colorspace g22 --display Monitor", "excludes"},
      {config, render + "--input-colorspace g24", "--input-colorspace g24: no colour space 'g24'"},
      {"", render + "--output-colorspace lin",
       "--output-colorspace lin: no colour space 'lin' in the built-in colour configuration (it has linear, sRGB, "
       "raw)"},
      {config, "render --input " + ramp + " -o " + folder.file("out.png"),
       "the output '" + folder.file("out.png") + "' (in sRGB, its format's colour space): no colour space 'sRGB'"},
      {folder.file("none.ocio"), render + preview,
       "cannot read the colour configuration $OCIO ('" + folder.file("none.ocio") + "')"},
      {config, "demo " + folder.file("demo") + " --display TV", "the demo's pictures: no display 'TV'"},
  };
  for (const Case& c : cases) {
    const auto run = runWithConfig(c.config, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << c.arguments << "\n" << run.err;
  }
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"ramp.exr", "tiny.ocio"})) << "nothing written";
}

// 8 x 4 RGBA codes, alpha falling to 0 along the rows; no colour where there
// is no alpha, as nothing can hold it there once premultiplied.
std::vector<unsigned char> faintRgba() {
  const unsigned char alphas[] = {255, 200, 128, 31, 7, 3, 1, 0};
  std::vector<unsigned char> codes;
  // Colour codes run from 40 to 40 + 60 * 2 + 13 * 3 = 199, so they fit in a byte and differ by
  // channel and row.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 4; ++c)
        codes.push_back(c == 3 ? alphas[x] : alphas[x] == 0 ? 0 : static_cast<unsigned char>(40 + 60 * c + 13 * y));
  return codes;
}

// The attribute tells OpenImageIO that the colour is not multiplied by alpha, so the codes are
// stored as given. A failed ASSERT_TRUE ends this helper, not the calling test.
void writeCodes(const std::string& path, int width, int height, int channels, OIIO::TypeDesc type, const void* codes) {
  auto file = OIIO::ImageOutput::create(path);
  OIIO::ImageSpec spec(width, height, channels, type);
  spec.attribute("oiio:UnassociatedAlpha", 1);
  ASSERT_TRUE(file && file->open(path, spec) && file->write_image(type, codes) && file->close());
}

// The codes go to linear, are premultiplied, rendered in focus, divided by alpha and encoded
// again. That chain has to be precise enough for a pixel of alpha 1 to return its exact code.
TEST(CliColour, APngComesBackInTheColourSpaceItWasReadIn) {
  iotest::TempFolder folder;
  const std::string config = writeTinyConfig(folder), png = folder.file("in.png"), depth = folder.file("depth.exr");
  const std::vector<unsigned char> codes = faintRgba();
  writeCodes(png, 8, 4, 4, OIIO::TypeDesc::UINT8, codes.data());
  iotest::writeFlatExr(depth, {"Z"}, {0, 0, 8, 4}, {0, 0, 8, 4}, [](int, int, int) { return 100.0f; });
  const std::string render = "render --input " + png + " --depth " + depth + kInFocus;
  struct Case {
    std::string config, options;
    std::function<double(double)> decode;  // the PNG's codes to scene-linear
  };
  const std::vector<Case> cases{
      {"", "", [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }},
      {config, "--input-colorspace g22", [](double c) { return std::pow(c, 2.2); }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(runWithConfig(c.config, render + c.options + " -o " + folder.file("out.png")).status, 0) << c.options;
    EXPECT_EQ(codesOf(folder.file("out.png"), 4), codes) << c.options << ": faint pixels too";
    ASSERT_EQ(runWithConfig(c.config, render + c.options + " -o " + folder.file("out.exr")).status, 0) << c.options;
    const std::vector<float> linear = iotest::pixels(folder.file("out.exr"));  // R, G, B, A, Z
    ASSERT_EQ(linear.size(), codes.size() / 4 * 5);
    for (std::size_t p = 0; p < codes.size() / 4; ++p) {
      const double alpha = codes[p * 4 + 3] / 255.0;
      // The EXR stores premultiplied colour. With g22, code 40 decodes to (40 / 255)^2.2 = 0.0170,
      // and at alpha 128 the stored red is 0.0170 * 0.502 = 0.0085.
      EXPECT_NEAR(linear[p * 5], c.decode(codes[p * 4] / 255.0) * alpha, 2e-6) << c.options << " pixel " << p;
      EXPECT_NEAR(linear[p * 5 + 3], alpha, 1e-7);
    }
  }
  ASSERT_EQ(
      runWithConfig(config, render + "--input-colorspace g22 --output-colorspace raw -o " + folder.file("raw.png"))
          .status,
      0);
  // The first pixel has alpha 255 and red code 40, so its linear 0.0170 is stored unencoded as
  // code 4.
  EXPECT_EQ(codesOf(folder.file("raw.png"), 4)[0], code(std::pow(codes[0] / 255.0, 2.2))) << "a chosen colour space";
}

// A depth map is values, not colour: an RGB PNG of them is read as stored,
// whatever colour space the file's format implies.
TEST(CliColour, ADepthMapInAnRgbPngIsReadAsStored) {
  iotest::TempFolder folder;
  std::vector<unsigned short> depths;
  for (int i = 0; i < 8 * 4; ++i)
    for (int c = 0; c < 3; ++c) depths.push_back(static_cast<unsigned short>(1000 + 1500 * i));
  const std::string png = folder.file("depth.png");
  writeCodes(png, 8, 4, 3, OIIO::TypeDesc::UINT16, depths.data());
  const std::string grey = folder.file("grey.exr");
  iotest::writeFlatExr(grey, {"R", "G", "B", "A"}, {0, 0, 8, 4}, {0, 0, 8, 4}, [](int, int, int) { return 0.5f; });
  // OpenImageIO hands 16-bit codes over as fractions of 65535, so a depth scale of 65535 gives the
  // stored numbers back. The suffix :R picks the channel, and multiplier=0 leaves the frame
  // without blur.
  const auto run = iotest::runSorvel("render --input " + grey + " --depth " + png + ":R --depth-scale 65535 " +
                                     "--set multiplier=0 -o " + folder.file("out.exr"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<float> out = iotest::pixels(folder.file("out.exr"));  // R, G, B, A, Z
  ASSERT_EQ(out.size(), depths.size() / 3 * 5);
  // Decoding as sRGB would turn the first depth, 1000, into 1000 / 12.92 = 77.4, far outside the
  // tolerance.
  for (std::size_t p = 0; p < depths.size() / 3; ++p) EXPECT_NEAR(out[p * 5 + 4], depths[p * 3], 0.01) << p;
}

}  // namespace
