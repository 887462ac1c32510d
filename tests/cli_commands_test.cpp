/*
 * Runs the render, knobs and demo commands as a user would and checks exit status, messages, image
 * headers and the files left behind. Tests that render first make a small demo scene with
 * writeScene; results are read back with OpenImageIO or compared pixel by pixel. Failure cases
 * expect the scene to remain the sole file in the folder.
 */
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "image_library_files.h"
#include "io/ExrWriter.h"
#include "io_test_files.h"
#include "render/DemoScene.h"

namespace {

// A small scene file to render from the command line.
std::string writeScene(const iotest::TempFolder& folder) {
  const std::string path = folder.file("scene.exr");
  std::string problem;
  // A function that returns a value cannot use ASSERT_TRUE, so a failed write is recorded here and
  // the caller continues.
  EXPECT_TRUE(sorvel::writeExr(path, sorvel::makeDemoScene(96, 54), "zip", problem)) << problem;
  return path;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(CliRender, WritesTheFrameItIsAskedFor) {
  iotest::TempFolder folder;
  const std::string scene = writeScene(folder), out = folder.file("matte.exr");
  // The single quotes keep a knob value with a space, such as Focus Matte, one argument.
  const auto run = iotest::runSorvel("render --input " + scene +
                                     " --set 'outputType=Focus Matte' --set focalPlane=280 --channels R,G,B "
                                     "--threads 3 --compression piz --stats -o " + out);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "rows")) << "--stats reports the stage times: " << run.out;
  auto in = OIIO::ImageInput::open(out);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->spec().nchannels, 3);
  EXPECT_EQ(in->spec().full_width, 96);
  EXPECT_EQ(in->spec().get_string_attribute("compression"), "piz");
  EXPECT_EQ(folder.entries(), (std::vector<std::string>{"matte.exr", "scene.exr"}));

  // kNumSides=9999 is out of range on purpose: the clamping would bring a warning, which --quiet
  // has to suppress.
  const auto quiet = iotest::runSorvel("render --input " + scene + " --set kNumSides=9999 --quiet --stats -o " + out);
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_TRUE(contains(quiet.out, "rows")) << "--stats is asked for even when quiet: " << quiet.out;
  EXPECT_EQ(quiet.err, "") << "no warning (of the clamped knob) when quiet";
}

TEST(CliRender, FailuresNameTheirCauseAndWriteNothing) {
  iotest::TempFolder folder;
  const std::string scene = writeScene(folder), out = folder.file("out.exr");
  const std::string render = "render --input " + scene + " -o " + out + " ";
  // Each pair holds the arguments and a part of the expected message. Cases built from `render`
  // already carry an input and an output; the others spell out their own, because one of those is
  // what they get wrong.
  const std::vector<std::pair<std::string, std::string>> cases{
      {render + "--set noSuchKnob=3", "unknown knob 'noSuchKnob'"},
      {render + "--set kNumSides=many", "knob kNumSides: expected an integer, got 'many'"},
      {render + "--set outputType=Sharpest", "'Sharpest' is not one of"},
      {render + "--set kernelType=Input", "No input kernel connected!"},
      {render + "--channels R,Q", "no channel 'Q'"},
      {render + "--camera focal=35", "--camera: haperture is missing"},
      {render + "--deep " + scene, "a deep image is needed here"},
      {"render --input " + folder.file("absent.exr") + " -o " + out, "no such file"},
      {"render --input " + scene + " -o " + scene, "is the input"},
      {render + "--compression lzma", "lzma"},
      {render + "--threads -1", "--threads"},
      {"render -o " + out, "nothing to render"},
      {"render --input " + scene + " -o ''", "an output path is needed"},
      {"render --input " + scene, "--output is required"},
  };
  for (const auto& [arguments, message] : cases) {
    const auto run = iotest::runSorvel(arguments);
    EXPECT_NE(run.status, 0) << arguments;
    // A shell reports a process ended by a signal as 128 plus the signal number, so a lower status
    // means the command itself chose to fail.
    EXPECT_LT(run.status, 128) << arguments << ": no crash";
    EXPECT_TRUE(contains(run.err, message)) << arguments << "\n" << run.err;
    // For the case with scene.exr as both input and output, this also shows that the input was not
    // removed.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"scene.exr"}) << arguments;
  }
}

TEST(CliRender, KnobValuesFollowThePanel) {
  iotest::TempFolder folder;
  const std::string scene = writeScene(folder);
  // Renders the Filter Shape output with the given aperture knobs. Two runs whose effective values
  // agree must give identical floats, so the results are compared with no tolerance.
  auto shape = [&](const std::string& name, const std::string& knobs) {
    const std::string out = folder.file(name);
    const auto run = iotest::runSorvel("render --input " + scene + " --set 'kernelType=Aperture Blades' " + knobs +
                                       " --set 'outputType=Filter Shape' -o " + out);
    EXPECT_EQ(run.status, 0) << knobs << "\n" << run.err;
    return iotest::pixels(out);
  };
  // A forced range clamps, as the panel does: the frame is the one of the
  // clamped values.
  const std::vector<float> clamped = shape("clamped.exr", "--set kNumSides=2 --set kSphAbb=-3");
  EXPECT_EQ(clamped, shape("limits.exr", "--set kNumSides=3 --set kSphAbb=-1"));
  EXPECT_NE(clamped, shape("four.exr", "--set kNumSides=4 --set kSphAbb=-1")) << "the blade count shows";
  EXPECT_NE(clamped, shape("less.exr", "--set kNumSides=3 --set kSphAbb=-0.5")) << "the aberration shows";
}

TEST(CliKnobs, ListsThePanelWithKindsDefaultsRangesAndTooltips) {
  const auto run = iotest::runSorvel("knobs");
  ASSERT_EQ(run.status, 0) << run.err;
  // The strings are matched with their exact spacing, so a change of the column layout fails here
  // as well as a changed default or range.
  for (const char* line : {"focalPlane  float  default 100  range 1 to 256 (slider)",
                           "max_kernelsize  integer  default 256  range 1 to 256 (forced)",
                           "depthChannel  channel of input 0  default Z",
                           "kChrAbbOff  colour  default 0.6,1,1",
                           "depthSlicesNearAndFar  2 floats  default 0,0",
                           "      The plane in focus.",
                           "[Corrective Slices]",
                           "revealBackground  boolean  default false",
                           "[Reveal]"})
    EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
}

// The demo folder does not exist beforehand, so the command has to make it. The files are checked
// for existence, not for their pixels.
TEST(CliDemo, WritesTheSceneAndItsRenders) {
  iotest::TempFolder folder;
  const std::string dir = folder.file("demo");
  const auto run = iotest::runSorvel("demo " + dir + " --width 160 --height 90 --quiet");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "") << "--quiet";
  for (const char* file : {"scene.exr", "scene.png", "defocused.exr", "defocused.png", "focal-distance.png",
                           "focus-matte.png", "filter-shape.png", "scene-deep.exr", "defocused-deep.exr",
                           "defocused-deep.png", "defocused-revealed.png", "defocused-cats-eyes.png"})
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + file)) << file;
}
