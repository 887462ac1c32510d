/*
 * Runs the sorvel command line on small EXR files written into a temporary folder and judges it by
 * its exit status, its two output streams and the files it leaves. The statuses checked are 0 for
 * done, 1 for an error from the node, 2 for unusable arguments or settings, and 3 for files that
 * cannot be read or written. Tests that write files each have a folder of their own, so they share
 * no state. Within a test the runs do share it, which is why some outputs are deleted before a
 * later check looks for them.
 */
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "image_library_files.h"
#include "io/ExrWriter.h"
#include "io_test_files.h"
#include "render/DemoScene.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// ASSERT_TRUE needs a void function and returns only from this one, so after a failed write the
// calling test still goes on.
void writeScene(const std::string& path, int width, int height) {
  std::string problem;
  ASSERT_TRUE(sorvel::writeExr(path, sorvel::makeDemoScene(width, height), "zip", problem)) << problem;
}

// Frames 1 to 3 of a shot, each a scene of its own width, with a matte each.
void writeShot(const iotest::TempFolder& folder) {
  // The widths come out as 48, 56 and 64, so output made from the wrong frame's input shows in its
  // size.
  for (int f = 1; f <= 3; ++f) {
    writeScene(folder.file("in.000" + std::to_string(f) + ".exr"), 40 + 8 * f, 27);
    // The matte alternates by column, 0.5 in even ones and 1 in odd ones, and has its scene's
    // size.
    iotest::writeFlatExr(folder.file("m.000" + std::to_string(f) + ".exr"), {"mask"}, {0, 0, 40 + 8 * f, 27},
                         {0, 0, 40 + 8 * f, 27}, [](int, int x, int) { return x % 2 ? 1.0f : 0.5f; });
  }
}

// A file that does not open gives -1, which matches no expected width, so a missing output fails
// the comparison instead of crashing the test.
int widthOf(const std::string& path) {
  auto in = OIIO::ImageInput::open(path);
  return in ? in->spec().full_width : -1;
}

// The spaces at both ends let this stand between other arguments without joining them.
const std::string kLook = " --set multiplier=6 --set defocusMatteChannel=mask --set max_kernelsize=16 ";

}  // namespace

TEST(CliSequence, RendersEachFrameFromItsOwnFiles) {
  iotest::TempFolder folder;
  writeShot(folder);
  // Three spellings of the frame number, ####, %04d and @@@@, are used in one command and must all
  // resolve to the same four digits.
  const auto run = iotest::runSorvel("render --input " + folder.file("in.####.exr") + " --mattes " +
                                     folder.file("m.%04d.exr") + " --frames 1-3" + kLook + "-o " +
                                     folder.file("out.@@@@.exr"));
  // Stops here on failure, since the checks below read the files this run writes.
  ASSERT_EQ(run.status, 0) << run.err;
  for (int f = 1; f <= 3; ++f) {
    const std::string out = folder.file("out.000" + std::to_string(f) + ".exr");
    EXPECT_EQ(widthOf(out), 40 + 8 * f) << out;
    EXPECT_TRUE(contains(run.out, "frame " + std::to_string(f) + ": wrote " + out + " in ")) << run.out;
  }
  // Counting newlines over the whole of standard output also proves that nothing else, such as
  // progress, is printed there.
  EXPECT_EQ(count(run.out, "\n"), 3) << "a summary line per frame:\n" << run.out;
  EXPECT_TRUE(contains(run.out, "largest blur ")) << run.out;

  // A frame of the sequence is the frame rendered alone, as a farm task
  // rendering its chunk makes it.
  const auto alone = iotest::runSorvel("render --input " + folder.file("in.0002.exr") + " --mattes " +
                                       folder.file("m.0002.exr") + kLook + "-o " + folder.file("alone.exr"));
  ASSERT_EQ(alone.status, 0) << alone.err;
  // Compares pixel values exactly, so rendering frame 2 after frame 1 must leave no trace of frame
  // 1 in it.
  EXPECT_EQ(iotest::pixels(folder.file("alone.exr")), iotest::pixels(folder.file("out.0002.exr")));

  // The step in 1-3x2 picks frames 1 and 3, so the absence of frame 2's output is as much a part
  // of the check as the other two.
  const auto chunk = iotest::runSorvel("render --input " + folder.file("in.####.exr") + " --frames 1-3x2 -o " +
                                       folder.file("chunk.####.exr"));
  ASSERT_EQ(chunk.status, 0) << chunk.err;
  EXPECT_TRUE(std::filesystem::exists(folder.file("chunk.0001.exr")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("chunk.0002.exr")));
  EXPECT_TRUE(std::filesystem::exists(folder.file("chunk.0003.exr")));

  // A depth file takes the frame's number too (each frame's is of its size).
  const auto depth = iotest::runSorvel("render --input " + folder.file("in.####.exr") + " --depth " +
                                       folder.file("m.####.exr") + ":mask --frames 1-3 -o " +
                                       folder.file("depth.####.exr"));
  ASSERT_EQ(depth.status, 0) << depth.err;
  // 64 is 40 + 8 * 3, the width of frame 3.
  EXPECT_EQ(widthOf(folder.file("depth.0003.exr")), 64);
}

TEST(CliSequence, AMissingInputFrameStopsTheSequenceUnlessSkipped) {
  iotest::TempFolder folder;
  writeShot(folder);
  // Takes away a matte while frame 2's main image stays, so the check must cover the secondary
  // inputs too.
  std::filesystem::remove(folder.file("m.0002.exr"));
  // Carries no --frames, so that the last case below can give a range of its own.
  const std::string shot = "render --input " + folder.file("in.####.exr") + " --mattes " +
                           folder.file("m.####.exr") + " -o " + folder.file("out.####.exr");
  const std::string render = shot + " --frames 1-3";
  const auto stopped = iotest::runSorvel(render);
  EXPECT_EQ(stopped.status, 3);
  EXPECT_TRUE(contains(stopped.err, "frame 2: no input file '" + folder.file("m.0002.exr") + "'")) << stopped.err;
  // Frame 1 has both its files, so its output would exist if frames were checked one at a time
  // while rendering.
  EXPECT_FALSE(std::filesystem::exists(folder.file("out.0001.exr"))) << "checked before any frame renders";

  const auto skipped = iotest::runSorvel(render + " --skip-missing");
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_TRUE(contains(skipped.err, "warning: frame 2: no input file")) << skipped.err;
  EXPECT_TRUE(std::filesystem::exists(folder.file("out.0001.exr")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("out.0002.exr")));
  EXPECT_TRUE(std::filesystem::exists(folder.file("out.0003.exr")));

  // Deleted so that finding it again proves the next run wrote it; the run before had already made
  // one.
  std::filesystem::remove(folder.file("out.0001.exr"));
  // The =fail form renders what it can but still ends with 3, and --quiet must not swallow the
  // error that explains it.
  const auto failed = iotest::runSorvel(render + " --skip-missing=fail --quiet");
  EXPECT_EQ(failed.status, 3) << "a farm must see the chunk fail: " << failed.err;
  EXPECT_TRUE(contains(failed.err, "1 frame of --frames 1-3 skipped for missing inputs (2)")) << failed.err;
  EXPECT_TRUE(std::filesystem::exists(folder.file("out.0001.exr"))) << "the frames that are there are rendered";
  // An unknown mode is a mistake in the arguments, hence 2 and not the 3 of a missing file.
  EXPECT_EQ(iotest::runSorvel(render + " --skip-missing=sometimes").status, 2);

  // Skipping the only requested frame leaves nothing to render, which is an error even though
  // --skip-missing is given.
  const auto none = iotest::runSorvel(shot + " --skip-missing --frames 2");
  EXPECT_EQ(none.status, 3);
  EXPECT_TRUE(contains(none.err, "--frames '2': no frame has its inputs")) << none.err;
}

TEST(CliSequence, SettingsFilesSetKnobsAndSetOverridesThem) {
  iotest::TempFolder folder;
  writeScene(folder.file("scene.exr"), 64, 36);
  const std::string render = "render --input " + folder.file("scene.exr") + " ";
  // Renders the one scene with the given arguments and returns its pixels. Each call passes a
  // different file name, so no result can be a leftover of another.
  auto frame = [&](const std::string& name, const std::string& arguments) {
    const auto run = iotest::runSorvel(render + arguments + " -o " + folder.file(name));
    EXPECT_EQ(run.status, 0) << arguments << "\n" << run.err;
    return iotest::pixels(folder.file(name));
  };
  // Read back, the defaults change nothing.
  const auto defaults = iotest::runSorvel("knobs --settings");
  ASSERT_EQ(defaults.status, 0) << defaults.err;
  // The printed settings are saved unchanged, so the output of `knobs --settings` must itself be a
  // valid settings file.
  iotest::writeText(folder.file("defaults.txt"), defaults.out);
  EXPECT_EQ(frame("plain.exr", "--set multiplier=8"),
            frame("defaults.exr", "--settings " + folder.file("defaults.txt") + " --set multiplier=8"));

  // Covers the forms a settings file may take: a comment line, a plain number, a quoted value with
  // a space, a braced list and a comment after a value.
  iotest::writeText(folder.file("look.txt"),
                    "# the look\nmultiplier 8\nkernelType \"Aperture Blades\"\nkChrAbbOff {0.2 1 1.8}\n"
                    "kChrAbb 2  # a little\n");
  // The single quotes keep "Aperture Blades" and its knob name together as one argument despite
  // the space.
  const std::vector<float> set = frame("set.exr", "--set multiplier=8 --set 'kernelType=Aperture Blades' "
                                                  "--set kChrAbbOff=0.2,1,1.8 --set kChrAbb=2");
  EXPECT_EQ(frame("file.exr", "--settings " + folder.file("look.txt")), set);
  // Without this, the equality above would also hold if the file and the options were both
  // ignored.
  EXPECT_NE(frame("plain2.exr", "--set multiplier=8"), set) << "the file's knobs show";
  // Only kChrAbb is overridden, from 2 to 0, while the file's other knobs stay in force. The
  // expected frame leaves kChrAbb out, so this relies on its default rendering the same as 0.
  EXPECT_EQ(frame("override.exr", "--settings " + folder.file("look.txt") + " --set kChrAbb=0"),
            frame("without.exr", "--set multiplier=8 --set 'kernelType=Aperture Blades' --set kChrAbbOff=0.2,1,1.8"));
}

TEST(CliSequence, EveryFailureKindHasItsExitStatus) {
  iotest::TempFolder folder;
  writeScene(folder.file("scene.exr"), 48, 27);
  // Drops the last 200 bytes, leaving an image that exists but is incomplete.
  iotest::writeTruncatedCopy(folder.file("scene.exr"), folder.file("cut.exr"), iotest::fileSize(folder.file("scene.exr")) - 200);
  iotest::writeText(folder.file("bad.txt"), "multiplier 4\nfocalPlan 30\n");
  iotest::writeText(folder.file("broken.txt"), "outputType \"Focus Matte\n");
  const std::string scene = folder.file("scene.exr"), out = folder.file("out.exr");
  const std::string render = "render --input " + scene + " -o " + out + " ";
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  // Ordered by status. A channel missing from a file that is there counts as a bad argument (2),
  // while an absent, truncated or unwritable file gives 3. The last case uses bad.txt, a plain
  // file, as if it were a folder.
  const std::vector<Case> cases{
      {render + "--set kernelType=Input", 1, "No input kernel connected!"},
      {render + "--bogus", 2, "--bogus"},
      {"render --input " + scene, 2, "--output is required"},
      {"frobnicate", 2, "A subcommand is required"},
      {render + "--threads many", 2, "--threads"},
      {render + "--set focalPlan=3", 2, "did you mean focalPlane?"},
      {render + "--set bloom", 2, "expected KNOB=VALUE"},
      {render + "--settings " + folder.file("bad.txt"), 2, "bad.txt:2: unknown knob 'focalPlan'"},
      {render + "--settings " + folder.file("broken.txt"), 2, "broken.txt:1: the quote is not closed"},
      {render + "--frames 3-1x0", 2, "--frames '3-1x0': '3-1x0': the step must be 1 or more"},
      {render + "--frames 1-2", 2, "has no frame pattern"},
      {"render --input " + folder.file("in.####.exr") + " -o " + folder.file("o.####.exr"), 2, "no frames are given (--frames)"},
      {render + "--set depthChannel=mask.R", 2, "mask.R"},
      {render + "--depth " + scene + ":nochan", 2, "has no channel 'nochan'"},
      {"demo " + scene, 3, "cannot make the folder"},
      {render + "--settings " + folder.file("absent.txt"), 3, "absent.txt': no such file"},
      {"render --input " + folder.file("absent.exr") + " -o " + out, 3, "no such file"},
      {"render --input " + folder.file("cut.exr") + " -o " + out, 3, "cut.exr"},
      {"render --input " + scene + " -o " + folder.file("bad.txt/out.exr"), 3, "out.exr"},
  };
  for (const Case& c : cases) {
    const auto run = iotest::runSorvel(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << c.arguments << "\n" << run.err;
    // The cases share one output path and none may create it, so a file left by any failing run is
    // caught here.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
  }
  const auto help = iotest::runSorvel("render --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(contains(help.out, "Exit status:\n  0  done\n  1  the node reported an error")) << help.out;
  EXPECT_TRUE(contains(help.out, "--frames 1001-1100")) << "examples";
}

TEST(CliSequence, NothingIsSilentAndEachWarningIsSaidOnce) {
  iotest::TempFolder folder;
  for (int f = 1; f <= 3; ++f) writeScene(folder.file("in.000" + std::to_string(f) + ".exr"), 48, 27);
  writeScene(folder.file("kernel.exr"), 9, 9);
  iotest::writeText(folder.file("look.txt"), "kNumSides 40\n");
  const std::string render = "render --input " + folder.file("in.####.exr") + " --frames 1-3 -o " +
                             folder.file("out.####.exr") + " ";
  // The arguments are added to a three-frame render that would otherwise print no warning.
  struct Case {
    std::string arguments;
    std::string warning;  // empty: none
  };
  // Several warnings are paired with a case that removes their cause and must be silent: a kernel
  // file with kernelType=Input, a camera with realWorldLens on, an out-of-range knob overridden by
  // --set.
  const std::vector<Case> cases{
      {"--kernel " + folder.file("kernel.exr"), "kernel.exr is not used: kernelType is Circular"},
      {"--kernel " + folder.file("kernel.exr") + " --set kernelType=Input", ""},
      {"--camera focal=35,haperture=24.89,vaperture=18.67,focus=250,fstop=2.8",
       "--camera: realWorldLens is off, so only the camera's focus distance is used"},
      {"--camera focal=35,haperture=24.89,vaperture=18.67,focus=250,fstop=2.8 --set realWorldLens=1", ""},
      {"--set kNumSides=2", "--set kNumSides=2: kNumSides 2 is outside its range 3 to 16; clamped to 3"},
      {"--settings " + folder.file("look.txt"), "look.txt:1: kNumSides 40 is outside its range 3 to 16; clamped to 16"},
      {"--settings " + folder.file("look.txt") + " --set kNumSides=5", ""},  // the value in force is in range
      {"--set multiplier=-2", "multiplier is negative (-2): the blurs it scales come out below one pixel"},
      {"--set backmultiplier=-0.5", "backmultiplier is negative (-0.5)"},
      {"--set multiplier=40 --set max_kernelsize=8", "Max kernel size is less than the maximum coc"},
      {"--set multiplier=4", ""},
      {"--set realWorldLens=1 --set fStop=0", "fStop is 0 with realWorldLens on: every blur of the lens comes out 0"},
      {"--set realWorldLens=1 --set apertureWidth=0", "apertureWidth is 0 with realWorldLens on"},
      {"--set realWorldLens=1 --set focalLength=0 --camera focal=35,haperture=24.89,vaperture=18.67,focus=250,"
       "fstop=2.8", ""},  // the camera's lens is in force
      {"--set realWorldLens=1", ""},
  };
  for (const Case& c : cases) {
    const auto run = iotest::runSorvel(render + c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.err;
    // Looks at the last frame, so a warning must not stop the sequence partway.
    EXPECT_TRUE(std::filesystem::exists(folder.file("out.0003.exr"))) << "warnings leave the frames written";
    if (c.warning.empty()) {
      EXPECT_EQ(run.err, "") << c.arguments;
    } else {
      EXPECT_EQ(count(run.err, c.warning), 1) << c.arguments << ": once for the three frames\n" << run.err;
      // With the check above, this means the expected warning is the only one, not merely present.
      EXPECT_EQ(count(run.err, "warning:"), 1) << c.arguments << "\n" << run.err;
    }
    const auto quiet = iotest::runSorvel(render + c.arguments + " --quiet");
    EXPECT_EQ(quiet.status, 0) << c.arguments;
    // Joins both streams so that a warning or a summary line on either one fails.
    EXPECT_EQ(quiet.out + quiet.err, "") << "--quiet prints errors only";
    // Otherwise the next case would find this file and pass without having written its own.
    std::filesystem::remove(folder.file("out.0003.exr"));
  }
}

TEST(CliSequence, ATerminalShowsTheFrameAndTheSequence) {
  // Progress is looked for on a terminal, which a test run may not have; the `script` utility
  // supplies one, and without it the test is skipped.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no `script` to give a terminal";
  iotest::TempFolder folder;
  for (int f = 1; f <= 2; ++f) writeScene(folder.file("in.000" + std::to_string(f) + ".exr"), 48, 27);
  const std::string log = folder.file("terminal.log");
  const std::string command = std::string(SORVEL_BINARY) + " render --input " + folder.file("in.####.exr") +
                              " --frames 1-2 -o " + folder.file("out.####.exr");
  // With -e, `script` returns the render's own exit status, so a failed render is seen here. The
  // screen's text goes to the log, and the command sits in single quotes, so its paths must
  // contain none.
  ASSERT_EQ(std::system(("script -qec '" + command + "' " + log + " >/dev/null 2>&1 </dev/null").c_str()), 0);
  std::ifstream in(log);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string screen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(contains(screen, "frame 1 [")) << screen;
  EXPECT_TRUE(contains(screen, "27 rows")) << screen;
  // The count for the whole sequence must appear while it is half done, after one frame of two.
  EXPECT_TRUE(contains(screen, "all 1/2 frames [")) << screen;
  EXPECT_TRUE(contains(screen, "frame 2: wrote ")) << screen;
}

TEST(CliVersion, IsTheProjectVersion) {
  const auto run = iotest::runSorvel("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("sorvel ") + SORVEL_VERSION + "\n");
}
