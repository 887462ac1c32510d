/*
 * Renders whole frames at two levels and checks their pixels, the rows kept in memory and the
 * files written. The IoRenderDriver tests assemble the image by hand, prepare it, then pull rows
 * through renderRows or Row::get, which lets them read the node's counters as well. The
 * IoRenderJob tests start from files in a scratch folder: settingsFor describes the render,
 * prepare() has to succeed before render() runs, and problem() holds the message when either
 * fails. Frames are compared bit for bit, because a tolerance would hide small differences between
 * thread counts.
 */
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "TestOps.h"
#include "defocus/RowBlocks.h"
#include "image_library_files.h"
#include "io/ExrWriter.h"
#include "io/PlanarImageOp.h"
#include "io_test_files.h"
#include "render/DemoScene.h"
#include "render/RenderJob.h"

using namespace DD::Image;
using sorvel::NamedChannel;
using sorvel::PlanarImage;

namespace {

// Compares boxes, plane counts and then the raw bytes of each plane, so 0.0 and -0.0 differ while
// two NaNs with the same bits match. Plane names and formats are not compared; a test that cares
// about them checks them itself.
bool sameBits(const PlanarImage& a, const PlanarImage& b) {
  if (!(a.box() == b.box()) || a.planes().size() != b.planes().size()) return false;
  for (std::size_t p = 0; p < a.planes().size(); ++p) {
    const auto& va = a.planes()[p].values;
    const auto& vb = b.planes()[p].values;
    // The sizes are compared first, since memcmp reads the length of the first plane from both.
    if (va.size() != vb.size() || std::memcmp(va.data(), vb.data(), sizeof(float) * va.size()) != 0) return false;
  }
  return true;
}

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small RGBAZ scene file in `folder`.
std::string writeScene(const iotest::TempFolder& folder) {
  const std::string path = folder.file("scene.exr");
  std::string problem;
  EXPECT_TRUE(sorvel::writeExr(path, sorvel::makeDemoScene(64, 36), "zip", problem)) << problem;
  return path;
}

// The default knob picks the focus matte, for tests that care about files and names more than
// about the picture. Passing a list of knobs replaces that default, it does not add to it.
sorvel::RenderSettings settingsFor(const std::string& input, const std::string& output,
                                   std::vector<std::string> knobs = {"outputType=Focus Matte"}) {
  sorvel::RenderSettings settings;
  settings.inputs.image = input;
  settings.output = output;
  settings.knobSettings = std::move(knobs);
  settings.threads = 3;
  return settings;
}

}  // namespace

TEST(IoRenderDriver, EveryRowLandsInItsPlace) {
  // The box starts left of the format and ends right of it, 12 columns by 5 rows against a format
  // of 8 by 8, so a mix-up of box and format, or of absolute and relative positions, shows in the
  // values.
  const Box box(-3, 2, 9, 7);
  testops::TestImage ramp(Format(8, 8), box, ChannelSet{Chan_Red, Chan_Blue},
                          testops::withRamp(testops::constant({{Chan_Blue, 0.5f}}), Chan_Red, 0.0f, 1.0f, 100.0f));
  testops::prepare(ramp, box, Mask_RGBA);
  const PlanarImage image = sorvel::renderRows(ramp, {{Chan_Red, "rgba.red"}, {Chan_Blue, "B"}}, 4);
  EXPECT_EQ(image.format(), Format(8, 8));
  EXPECT_EQ(image.box(), box);
  ASSERT_EQ(image.planes().size(), 2u);
  EXPECT_EQ(image.planes()[0].name, "rgba.red");
  for (int y = box.y(); y < box.t(); ++y)
    for (int x = box.x(); x < box.r(); ++x) {
      // row() is indexed by absolute x, negative values included. The ramp gives every pixel its
      // own value: the first one, at x = -3 and y = 2, must be 100 * 2 - 3 = 197, so a row or
      // column stored in the wrong place cannot pass.
      ASSERT_EQ(image.row(0, y)[x], 100.0f * y + x) << x << "," << y;
      ASSERT_EQ(image.row(1, y)[x], 0.5f);
    }
}

TEST(IoRenderDriver, FramesAreBitIdenticalForAnyThreadCount) {
  sorvel::PlanarImageOp scene(sorvel::makeDemoScene(160, 90));
  const std::vector<NamedChannel> channels{{Chan_Red, "R"}, {Chan_Green, "G"}, {Chan_Blue, "B"}, {Chan_Alpha, "A"}};
  const std::vector<std::vector<std::string>> setups{
      {"outputType=Defocused Image", "kernelType=Aperture Blades", "bloom=0.3", "kChrAbb=2"},
      {"outputType=Lens Bloom", "bloom=0.5"},
      {"outputType=Focal Distance Visualization"},
      {"outputType=Filter Shape"},
      {"outputType=Focus Matte"},
  };
  // The helper threads are kept from one render to the next: a render after
  // one on more threads, or on fewer, is the same.
  const std::vector<unsigned> threadCounts{1u, 7u, 15u, 2u, 7u};
  for (const auto& knobs : setups) {
    std::vector<PlanarImage> frames;
    for (unsigned threads : threadCounts) {
      sorvel::useThreads(threads);
      // A new node for each render, so nothing cached at one thread count can serve the next. The
      // scene is shared, as it is the same input for all of them.
      auto node = testops::makeSorvel();
      node->connect(0, &scene);
      for (const std::string& k : {std::string("focalPlane=280"), std::string("focusRegionSize=400"),
                                   std::string("multiplier=12"), std::string("max_kernelsize=32")})
        testops::setKnob(*node, k.substr(0, k.find('=')), k.substr(k.find('=') + 1));
      // Set after the common knobs, so a setup that names one of those would win. Each entry is
      // split at its first '=': "bloom=0.3" sets bloom to 0.3.
      for (const std::string& k : knobs) testops::setKnob(*node, k.substr(0, k.find('=')), k.substr(k.find('=') + 1));
      testops::prepare(*node, node->info().box(), Mask_RGBA);
      frames.push_back(sorvel::renderRows(*node, channels, threads));
      node->connect(0, nullptr);
    }
    // Guards the comparison below, which black frames would pass too. Plane 1 is green, the second
    // entry of `channels`.
    EXPECT_GT(*std::max_element(frames[0].planes()[1].values.begin(), frames[0].planes()[1].values.end()), 0.0f)
        << knobs[0] << " renders something";
    // Frame 0 was rendered on one thread and is the reference for all the others, including the
    // second run on 7 threads.
    for (std::size_t i = 1; i < frames.size(); ++i)
      EXPECT_TRUE(sameBits(frames[0], frames[i])) << knobs[0] << ": 1 and " << threadCounts[i] << " threads";
  }
}

TEST(IoRenderDriver, ACompleteFrameFreesWhatItCached) {
  sorvel::PlanarImageOp scene(sorvel::makeDemoScene(64, 48));
  auto node = testops::makeSorvel();
  node->connect(0, &scene);
  testops::setKnob(*node, "multiplier", "6");
  testops::setKnob(*node, "max_kernelsize", "16");
  testops::prepare(*node, node->info().box(), Mask_RGBA);
  const std::vector<NamedChannel> channels{{Chan_Red, "R"}};
  const PlanarImage frame = sorvel::renderRows(*node, channels, 4);
  // Had the spread table's cache stayed, this row would be served without
  // computing the table's rows again. (The scene lends its rows: it has no
  // cache of its own.)
  const long readsBefore = node->engineCounters().spreadTableInputRows;
  Row row(node->x(), node->r());
  row.get(*node, 20, node->x(), node->r(), Chan_Red);
  EXPECT_GT(node->engineCounters().spreadTableInputRows, readsBefore);
  EXPECT_EQ(row[Chan_Red][10], frame.row(0, 20)[10]) << "rows after closing are the same";
  node->connect(0, nullptr);
}

// Rows asked for in order compute one block after another: the table keeps
// the rows the next blocks still gather, not the whole frame's.
TEST(IoRenderDriver, TheSpreadTableHoldsOnlyTheRowsOfTheBlocksInFlight) {
  sorvel::PlanarImageOp scene(sorvel::makeDemoScene(64, 96));
  auto node = testops::makeSorvel();
  node->connect(0, &scene);
  testops::setKnob(*node, "multiplier", "6");
  testops::setKnob(*node, "max_kernelsize", "16");
  testops::prepare(*node, node->info().box(), Mask_RGBA);
  // A block gathers its own kLines rows plus half a kernel above and below, hence twice the pad.
  const int pad = node->kernelHalfSize, window = ztRowBlocks::kLines + 2 * pad;
  // Without a frame much taller than the window, a table that kept every row could still meet the
  // limit below.
  ASSERT_GT(node->info().h(), 3 * window);
  int most = 0;
  for (int y = node->y(); y < node->t(); ++y) {
    Row row(node->x(), node->r());
    row.get(*node, y, node->x(), node->r(), Mask_RGBA);
    // Sampled after each row, so this is the largest number of rows still held between two
    // requests.
    most = std::max(most, node->engineCounters().spreadTableRowsHeld);
  }
  // Shows that the table was in use; a count stuck at zero would pass the upper limit without
  // testing anything.
  EXPECT_GT(most, 0);
  EXPECT_LE(most, window);
  EXPECT_EQ(node->engineCounters().spreadTableRowsHeld, 0) << "every row's last block is done";
  node->connect(0, nullptr);
}

TEST(IoRenderJob, NeverWritesOverAnInput) {
  iotest::TempFolder folder;
  const std::string scene = writeScene(folder);
  const std::string before = contents(scene);
  const std::string link = folder.file("link.exr");
  std::filesystem::create_hard_link(scene, link);
  // Three ways to name the same file: its own path, a hard link and a path with "./" in it.
  // Comparing the path strings would catch just the first, so the job has to recognise the file
  // itself.
  for (const std::string& output : {scene, link, folder.file("./scene.exr")}) {
    auto node = testops::makeSorvel();
    sorvel::RenderJob job(*node, settingsFor(scene, output));
    EXPECT_FALSE(job.prepare()) << output;
    EXPECT_NE(job.problem().find("is the input"), std::string::npos) << job.problem();
  }
  // The refusal must also come before the output is opened, since opening a file for writing can
  // already empty it.
  EXPECT_EQ(contents(scene), before);
}

TEST(IoRenderJob, WritesTheChosenChannelsUnderTheInputsNames) {
  iotest::TempFolder folder;
  const std::string input = folder.file("named.exr");
  // Channel 4 is depth.Z and holds 100 + x, so the value expected at x = 3 is 103. The other
  // channels are a flat 0.5.
  iotest::writeFlatExr(input, {"rgba.red", "rgba.green", "rgba.blue", "rgba.alpha", "depth.Z"}, {0, 0, 16, 8},
                       {0, 0, 16, 8}, [](int c, int x, int) { return c == 4 ? 100.0f + x : 0.5f; });
  auto node = testops::makeSorvel();
  sorvel::RenderSettings settings = settingsFor(input, folder.file("out.exr"));
  // "R" and "G" are short names for channels the file calls rgba.red and rgba.green. The result
  // must carry the file's names, in the order asked for here.
  settings.channels = {"R", "G", "depth.Z"};
  sorvel::RenderJob job(*node, settings);
  ASSERT_TRUE(job.prepare() && job.render()) << job.problem();
  std::vector<std::string> names;
  for (const auto& plane : job.result().planes()) names.push_back(plane.name);
  EXPECT_EQ(names, (std::vector<std::string>{"rgba.red", "rgba.green", "depth.Z"}));
  EXPECT_EQ(job.result().at(3, 2, Chan_Z), 103.0f) << "a channel outside the processed ones comes through";
  EXPECT_TRUE(std::filesystem::exists(folder.file("out.exr")));
}

TEST(IoRenderJob, BadSettingsNameWhatIsWrongAndWriteNothing) {
  struct Case {
    std::vector<std::string> knobs;
    std::vector<std::string> channels;
    const char* message;
  };
  // Each case breaks one thing: an unknown knob, text for a number, a choice that does not exist,
  // a missing '=', a kernel input that is not connected, and a channel the file lacks.
  const std::vector<Case> cases{
      {{"noSuchKnob=1"}, {}, "unknown knob 'noSuchKnob'"},
      {{"focalPlane=far"}, {}, "focalPlane: 'far' is not a number"},
      {{"outputType=Sharpened"}, {}, "'Sharpened' is not one of"},
      {{"focalPlane"}, {}, "expected KNOB=VALUE"},
      {{"kernelType=Input"}, {}, "No input kernel connected!"},
      {{}, {"R", "nope"}, "no channel 'nope'"},
  };
  iotest::TempFolder folder;
  const std::string scene = writeScene(folder);
  for (const Case& c : cases) {
    auto node = testops::makeSorvel();
    sorvel::RenderSettings settings = settingsFor(scene, folder.file("out.exr"), c.knobs);
    settings.channels = c.channels;
    sorvel::RenderJob job(*node, settings);
    // The fault may show in either step. The && keeps render() from running after a failed
    // prepare().
    EXPECT_FALSE(job.prepare() && job.render()) << c.message;
    EXPECT_NE(job.problem().find(c.message), std::string::npos) << job.problem();
    // The scene must still be the sole entry, so neither an output nor a leftover partial file is
    // accepted.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"scene.exr"});
  }
}

// The format starts at (0, 0) whatever the file's display window, so moving
// both windows of a file together changes no pixel, and the output goes back
// where the input was.
TEST(IoRenderJob, MovingBothWindowsChangesNoPixel) {
  iotest::TempFolder folder;
  const PlanarImage scene = sorvel::makeDemoScene(96, 54);
  std::vector<PlanarImage> frames;
  // The second origin has a positive x and a negative y, so a lost sign or swapped axes would
  // show. The x value also keeps the files of the two runs apart.
  for (const sorvel::DisplayOrigin origin : {sorvel::DisplayOrigin{0, 0}, sorvel::DisplayOrigin{100, -37}}) {
    const std::string input = folder.file("scene" + std::to_string(origin.x) + ".exr");
    const std::string output = folder.file("out" + std::to_string(origin.x) + ".exr");
    std::string problem;
    ASSERT_TRUE(sorvel::writeExr(input, scene, "zip", problem, origin)) << problem;
    auto node = testops::makeSorvel();
    sorvel::RenderJob job(*node, settingsFor(input, output,
                                             {"focalPlane=280", "focusRegionSize=400", "multiplier=12", "bloom=0.5",
                                              "kChrAbb=3", "expandBBoxToMaxKernelSize=1", "max_kernelsize=16"}));
    ASSERT_TRUE(job.prepare() && job.render()) << job.problem();
    frames.push_back(job.result());
    auto written = OIIO::ImageInput::open(output);
    ASSERT_TRUE(written);
    const OIIO::ImageSpec& spec = written->spec();
    EXPECT_EQ(std::make_tuple(spec.full_x, spec.full_y, spec.full_width, spec.full_height),
              std::make_tuple(origin.x, origin.y, 96, 54));
    const Box box = job.result().box();
    // Image files count rows down from the top, the box counts them up from the bottom, so the
    // first row written is the box's top. With origin y = -37, a box whose top is 62 would start
    // at -37 + 54 - 62 = -45, eight rows above the display window.
    EXPECT_EQ(std::make_tuple(spec.x, spec.y), std::make_tuple(origin.x + box.x(), origin.y + 54 - box.t()));
  }
  // Checked separately because sameBits does not look at the format. It stays 96 by 54 from (0, 0)
  // although this file's window starts at (100, -37).
  EXPECT_EQ(frames[1].format(), Format(96, 54));
  EXPECT_TRUE(sameBits(frames[0], frames[1]));
}

TEST(IoRenderJob, CameraValuesParseOrNameTheirFault) {
  std::string problem;
  const auto camera =
      sorvel::parseCameraValues({"fstop=2.8", "focal=35", "haperture=24.89", "vaperture=18.67", "focus=250"}, problem);
  ASSERT_TRUE(camera) << problem;
  sorvel::ValueCamera op(*camera);
  EXPECT_EQ(op.focal_length(), 35.0);
  EXPECT_EQ(op.film_width(), 24.89);
  EXPECT_EQ(op.film_height(), 18.67);
  EXPECT_EQ(op.focal_point(), 250.0);
  EXPECT_EQ(op.fstop(), 2.8);

  // Each list has a single fault, so the message is certain to be about it. "35mm" must be refused
  // as a whole, not read as 35, and the list with zoom still holds all five known values.
  const std::vector<std::pair<std::vector<std::string>, std::string>> bad{
      {{"focal=35", "haperture=24.89", "vaperture=18.67", "focus=250"}, "fstop is missing"},
      {{"focal=35mm", "haperture=24.89", "vaperture=18.67", "focus=250", "fstop=2"},
       "focal needs a positive number, got '35mm'"},
      {{"focal=-1", "haperture=24.89", "vaperture=18.67", "focus=250", "fstop=2"}, "focal needs a positive number"},
      {{"zoom=3", "focal=35", "haperture=24.89", "vaperture=18.67", "focus=250", "fstop=2"},
       "'zoom=3' is not one of"},
  };
  for (const auto& [parts, message] : bad) {
    EXPECT_FALSE(sorvel::parseCameraValues(parts, problem)) << message;
    EXPECT_NE(problem.find(message), std::string::npos) << problem;
  }
}
